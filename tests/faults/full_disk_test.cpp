// A real full disk: a small tmpfs mounted in a mount namespace of the test's own, so that even a
// crashed test leaves no mount behind (the namespace ends with the process); it is also unmounted
// after every test. Skipped where mounting is not allowed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "builder/export_tree_fixture.h"
#include "builder/library_builder.h"
#include "exchange/export_range.h"
#include "exchange/placement_file.h"
#include "faults/fault_sweep.h"
#include "library/library_file.h"
#include "library/library_walk.h"
#include "platform/gif_writer.h"
#include "platform/png_codec.h"
#include "platform/settings_store.h"

namespace vorl::test {
namespace {

constexpr const char* kNoSpaceText = "There is not enough space on the disk.";

class FullDisk : public ::testing::Test {
 protected:
  void Mount(const char* size) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "no mount namespace of our own here";
    }
    ASSERT_TRUE(CreateFolder(FDisk));
    const std::string options = std::string("size=") + size;
    if (::mount("tmpfs", FDisk.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    }
    FMounted = true;
  }
  void TearDown() override {
    if (FMounted) ::umount2(FDisk.c_str(), MNT_DETACH);
  }
  // Fills the disk up to its last byte.
  void Fill() {
    const int handle = ::open((FDisk + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(handle, 0);
    const std::vector<char> block(4096, 'x');
    while (::write(handle, block.data(), block.size()) > 0) {
    }
    while (::write(handle, block.data(), 1) > 0) {
    }
    ::close(handle);
  }

  TempDir FDir;  // on the ordinary disk: the user's library, the sources, the references
  std::string FDisk = FDir.File("disk");
  bool FMounted = false;
};

// 40 images of 200 x 150: about 1.2 MB of bitmaps for a 1 MiB disk.
std::vector<TestRecord> FortyRecords() {
  std::vector<TestRecord> records;
  records.reserve(40);
  for (int n = 0; n < 40; ++n) {
    records.push_back(
        PatternRecord(200, 150, static_cast<uint8_t>(n), static_cast<int16_t>(n), -1));
  }
  return records;
}

TEST_F(FullDisk, ExportRangeStopsWithTheFileNamedAndLeavesOnlyWholeFiles) {
  Mount("1m");
  const std::string path = WriteTestLibrary(FDir.File("lib.wil"), 2, FortyRecords());
  const Bytes before = ReadFileBytes(path);
  FileStream library;
  int type = 0;
  ASSERT_TRUE(OpenLibraryStream(path, FileMode::ReadWrite, library, type));
  LibraryIndex index;
  ASSERT_TRUE(WalkLibrary(library, type, index));
  Bitmap8 picture;

  ASSERT_TRUE(CreateFolder(FDir.File("reference")));
  const ExportRangeOutcome reference =
      ExportRange(library, type, index, 0, 39, 0, FDir.File("reference"), false, nullptr, picture);
  ASSERT_TRUE(reference.Result.IsOk()) << reference.Result.Message();

  const ExportRangeOutcome outcome =
      ExportRange(library, type, index, 0, 39, 0, FDisk, false, nullptr, picture);
  const std::string& message = outcome.Result.Message();
  ASSERT_FALSE(outcome.Result.IsOk()) << "the disk did not fill up";
  EXPECT_TRUE(NamesFileIn(message, FDisk)) << message;
  EXPECT_NE(message.find(kNoSpaceText), std::string::npos) << message;
  EXPECT_GT(outcome.Written, 0);
  EXPECT_LT(outcome.Written, 40);
  // Every file on the disk is whole; the images counted as written have both of theirs.
  const std::map<std::string, Bytes> written = TreeFiles(FDisk);
  const std::map<std::string, Bytes> complete = TreeFiles(FDir.File("reference"));
  for (const auto& [name, bytes] : written) {
    ASSERT_TRUE(complete.count(name)) << name;
    EXPECT_EQ(bytes, complete.at(name)) << name << " is half-written";
  }
  for (int image = 0; image < outcome.Written; ++image) {
    EXPECT_TRUE(written.count("0/" + FormatFileName(image) + ".bmp")) << image;
    EXPECT_TRUE(written.count("0/Placements/" + FormatFileName(image) + ".txt")) << image;
  }
  EXPECT_LE(written.size(), static_cast<size_t>(2 * outcome.Written + 1));
  EXPECT_TRUE(library.Close());
  EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_F(FullDisk, BuildStopsWithTheFileNamedAndLeavesNothingOnTheDisk) {
  Mount("1536k");
  // Seven images of 500 x 500: 1.75 MB of records for a disk of 1.5 MiB.
  const std::string source = WriteSourceFiles(FDir, 1);
  std::vector<TestRecord> records;
  for (int n = 0; n < 7; ++n) {
    records.push_back(PatternRecord(500, 500, static_cast<uint8_t>(n), static_cast<int16_t>(n), 2));
    WriteTreeImage(FDir.File("tree"), 0, n, records.back(), PlacementText(records.back().X, 2));
  }
  BuildRequest request;
  request.LibraryType = 1;
  request.SourceLibraryPath = source;
  request.SourceIndexPath = FDir.File("source.wix");
  request.ImageFolder = FDir.File("tree");
  request.EndImage = 6;
  request.NewLibraryPath = FDir.File("full.wil");
  request.NewIndexPath = FDir.File("full.wix");
  const BuildResult complete = BuildLibrary(request);
  ASSERT_EQ(complete.Outcome, BuildOutcome::Complete) << complete.Message;

  request.NewLibraryPath = FDisk + "/new.wil";
  request.NewIndexPath = FDisk + "/new.wix";
  const BuildResult result = BuildLibrary(request);
  ASSERT_EQ(result.Outcome, BuildOutcome::Failed) << "the disk did not fill up";
  EXPECT_TRUE(NamesFileIn(result.Message, FDisk)) << result.Message;
  EXPECT_NE(result.Message.find(kNoSpaceText), std::string::npos) << result.Message;
  EXPECT_EQ(result.ImagesBuilt, 0);
  // Nothing is written, and the temporary files are gone: the disk is as empty as it was.
  EXPECT_TRUE(std::filesystem::is_empty(FDisk));
}

TEST_F(FullDisk, SettingsKeepTheOldFileWhole) {
  Mount("64k");
  const std::string path = FDisk + "/Program.conf";
  SettingsValue zoom;
  zoom.Type = SettingsType::Int32;
  zoom.Integer = 2;
  WriteFileBytes(path, TextBytes(SettingsKey::Format({{"Zoom", zoom}})));
  const Bytes before = ReadFileBytes(path);
  SettingsKey key;
  ASSERT_TRUE(key.OpenFile(path));
  key.SetString("ImageEditor", std::string(300, 'e'));
  Fill();
  const Status closed = key.Close();
  ASSERT_FALSE(closed.IsOk());
  EXPECT_NE(closed.Message().find(path), std::string::npos) << closed.Message();
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_EQ(TreeFiles(FDisk).size(), 2u) << "a temporary file is left behind";
}

// A picture too big for the disk: the PNG and GIF writers fail with the same words as every other
// writer, and leave the disk as they found it.
TEST_F(FullDisk, PicturesFailWithTheOneWordingAndLeaveNothing) {
  Mount("64k");
  Bitmap8 noise(400, 400);
  uint32_t seed = 1;
  for (int y = 0; y < noise.Height(); ++y) {
    for (int x = 0; x < noise.Width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      noise.ScanLine(y)[x] = static_cast<uint8_t>(seed >> 24);
    }
  }
  const Status png = SavePngFile(FDisk + "/big.png", noise);
  ASSERT_FALSE(png);
  EXPECT_EQ(png.Message(), "Cannot write to file " + FDisk + "/big.png. " + kNoSpaceText);

  GifAnimationWriter gif;
  Status status = gif.Open(FDisk + "/big.gif", 400, 400, noise.Palette(), 0);
  for (int frame = 0; status && frame < 4; ++frame) status = gif.AddFrame(noise, 0, 0, 10);
  if (status) status = gif.Finish();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.Message(), "Cannot write to file " + FDisk + "/big.gif. " + kNoSpaceText);
  EXPECT_TRUE(std::filesystem::is_empty(FDisk));
}

}  // namespace
}  // namespace vorl::test
