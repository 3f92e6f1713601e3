// Every descriptor a file operation opens is closed again, on success and on failure. One left
// open per image would stop a long build or export after about a thousand images (the process's
// limit) with a message about a file that is perfectly fine.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builder/export_tree_fixture.h"
#include "builder/library_builder.h"
#include "exchange/export_range.h"
#include "library/index_path.h"
#include "library/library_file.h"
#include "library/library_walk.h"
#include "library/palette.h"

namespace vorl::test {
namespace {

// Both the trees and the library hold this many images. The failure points are counted back from
// it (kImages - 20 and kImages - 10), so it must stay above 20, and well above so that a
// descriptor leaked per image shows up many times over before the stop.
constexpr int32_t kImages = 300;

// The process's open descriptors, each as "<number> -> <what it refers to>", so that a leak names
// its file.
std::vector<std::string> OpenDescriptors() {
  std::vector<std::string> open;
  // This listing's own descriptor is in the result too. It takes the lowest free number, so two
  // calls with the same files open give equal lists.
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return {"cannot list /proc/self/fd"};
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    char target[4096] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    // readlink writes no terminating zero, so the string is built from the returned length; a link
    // that cannot be read shows as "?".
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    open.push_back(std::string(entry->d_name) + " -> " +
                   (length > 0 ? std::string(target, static_cast<size_t>(length)) : "?"));
  }
  ::closedir(folder);
  // readdir promises no order, and callers compare whole lists. The order is that of text, with
  // "10" before "2", which is enough for equality.
  std::sort(open.begin(), open.end());
  return open;
}

// A tree of kImages small bitmaps with placement files, and the source files a build copies.
BuildRequest TreeAndRequest(const TempDir& dir) {
  for (int32_t n = 0; n < kImages; ++n) {
    // The pattern seed wraps at 256, so image 256 has the seed of image 0. The placement text
    // holds X and Y on two lines: image 5 gets 5 and -5.
    WriteTreeImage(dir.File("tree"), 0, n, PatternRecord(3, 2, static_cast<uint8_t>(n)),
                   std::to_string(n) + "\r\n-" + std::to_string(n));
  }
  BuildRequest request;
  request.LibraryType = 2;
  request.SourceLibraryPath = WriteSourceFiles(dir, 2);
  request.SourceIndexPath = IndexPathOf(request.SourceLibraryPath);
  request.ImageFolder = dir.File("tree");
  // The end is inclusive: 299 for 300 images.
  request.EndImage = kImages - 1;
  request.NewLibraryPath = dir.File("new.wil");
  request.NewIndexPath = dir.File("new.wix");
  return request;
}

TEST(DescriptorRelease, BuildsLeaveNoDescriptorOpen) {
  // Kind selects what is spoiled after the tree is written and before the descriptors are first
  // listed, so the fixture's own file work stays out of the comparison.
  enum class Stop { None, BrokenBitmap, IndexNotCreated };
  struct Case {
    const char* Name;
    Stop Kind;
    BuildOutcome Outcome;
  };
  const Case cases[] = {
      {"complete", Stop::None, BuildOutcome::Complete},
      {"a broken bitmap near the end", Stop::BrokenBitmap, BuildOutcome::ErrorLoading},
      {"the index cannot be created", Stop::IndexNotCreated, BuildOutcome::Failed},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.Name);
    TempDir dir;
    BuildRequest request = TreeAndRequest(dir);
    if (each.Kind == Stop::BrokenBitmap) {
      // Image 280 becomes a four-byte file, while images 0 to 279 stay readable.
      WriteFileBytes(TreeBitmapPath(request.ImageFolder, 0, kImages - 20), TextBytes("BMxx"));
    }
    // The folder "missing" is never created, so the index cannot be created although the library's
    // own path is usable.
    if (each.Kind == Stop::IndexNotCreated) request.NewIndexPath = dir.File("missing/new.wix");

    const std::vector<std::string> before = OpenDescriptors();
    const BuildResult result = BuildLibrary(request);
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(result.Outcome, each.Outcome) << result.Message;
    // A build that fails reports no images, even when 280 good ones precede the broken one.
    EXPECT_EQ(result.ImagesBuilt, each.Kind == Stop::None ? kImages : 0);
  }
}

TEST(DescriptorRelease, ExportRangesLeaveNoDescriptorOpen) {
  std::vector<TestRecord> records;
  records.reserve(kImages);
  for (int32_t q = 0; q < kImages; ++q) {
    records.push_back(PatternRecord(3, 2, static_cast<uint8_t>(q), static_cast<int16_t>(q)));
  }
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "stopped by a folder in a bitmap's place" : "complete");
    TempDir dir;
    WriteTestLibrary(dir.File("lib.wil"), 1, records);
    const std::string base = dir.File("out");
    ASSERT_TRUE(CreateFolders(base + "/0"));
    if (blocked) {
      // A folder holding the bitmap's name keeps image 290 from being written. Images 0 to 289
      // come before it, hence the expected count of 290.
      ASSERT_TRUE(CreateFolder(base + "/0/" + FormatFileName(kImages - 10) + ".bmp"));
    }
    FileStream library;
    int type = 0;
    LibraryIndex index;
    ASSERT_TRUE(OpenLibraryStream(dir.File("lib.wil"), FileMode::Read, library, type));
    ASSERT_TRUE(WalkLibrary(library, type, index));
    Bitmap8 picture;
    picture.SetPalette(BuiltInPalette());

    // Listed after the library is opened: that stream stays open through the export and must
    // appear in both lists.
    const std::vector<std::string> before = OpenDescriptors();
    const ExportRangeOutcome outcome =
        ExportRange(library, type, index, 0, kImages - 1, 0, base, false, nullptr, picture);
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(outcome.Result.IsOk(), !blocked) << outcome.Result.Message();
    EXPECT_EQ(outcome.Written, blocked ? kImages - 10 : kImages);
  }
}

TEST(DescriptorRelease, FailedOpensLeaveNoDescriptorOpen) {
  TempDir dir;
  const std::string held = dir.File("held.wil");
  const std::string readOnly = dir.File("protected.wil");
  const std::string folder = dir.File("folder");
  WriteFileBytes(held, TextBytes("held"));
  WriteFileBytes(readOnly, TextBytes("protected"));
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  ASSERT_TRUE(CreateFolder(folder));
  FileStream holder;
  // Stays open for the whole test, because the three "held" rows fail only while another stream
  // has the file.
  ASSERT_TRUE(holder.Open(held, FileMode::Read));

  struct Case {
    const char* Name;
    std::string Path;
    FileMode Mode;
  };
  const Case cases[] = {
      {"held, read", held, FileMode::Read},
      {"held, write", held, FileMode::Write},
      {"held, create", held, FileMode::Create},
      {"a folder, read", folder, FileMode::Read},
      {"a folder, create", folder, FileMode::Create},
      {"protected, read-write", readOnly, FileMode::ReadWrite},
      {"protected, create", readOnly, FileMode::Create},
      {"missing", dir.File("missing.wil"), FileMode::Read},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.Name);
    const std::vector<std::string> before = OpenDescriptors();
    {
      FileStream stream;
      EXPECT_FALSE(stream.Open(each.Path, each.Mode));
      EXPECT_FALSE(stream.IsOpen());
      // Checked before the stream is destroyed, since its destructor could close a leaked
      // descriptor and hide it.
      EXPECT_EQ(OpenDescriptors(), before) << "while the failed stream still exists";
    }
    FileStream library;
    int type = 0;
    // The same rows go through the library opener, again with the caller's stream still alive at
    // the check.
    EXPECT_FALSE(OpenLibraryStream(each.Path, each.Mode, library, type));
    EXPECT_EQ(OpenDescriptors(), before);
  }
  // The refused Write and Create opens must not have truncated the file before failing.
  EXPECT_EQ(ReadFileBytes(held), TextBytes("held"));
}

}  // namespace
}  // namespace vorl::test
