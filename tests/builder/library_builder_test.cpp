#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "builder/export_tree_fixture.h"
#include "builder/library_builder.h"
#include "exchange/placement_file.h"
#include "library/index_path.h"
#include "library/palette.h"
#include "platform/file_faults.h"
#include "platform/file_stream.h"
#include "platform/png_codec.h"
#include "support/recording_progress.h"

namespace vorl {
namespace {

using test::Bytes;
using test::PatternRecord;
using test::TempDir;
using test::TestRecord;

using test::RecordingProgress;

class BuildTest : public ::testing::Test {
 protected:
  // Many builds: their flushes are counted and failed as armed, but not waited for.
  void SetUp() override { FileFaults::SkipFlushes(true); }
  void TearDown() override {
    FileFaults::SkipFlushes(false);
    FileFaults::Disarm();
  }

  std::string Tree() const { return FDir.File("tree"); }

  BuildRequest Request(int type, int32_t endImage, bool fast = false) const {
    BuildRequest request;
    request.LibraryType = type;
    request.SourceLibraryPath = test::WriteSourceFiles(FDir, type);
    request.SourceIndexPath = IndexPathOf(request.SourceLibraryPath);
    request.ImageFolder = Tree();
    request.EndImage = endImage;
    request.NewLibraryPath = FDir.File("new.wil");
    request.NewIndexPath = FDir.File("new.wix");
    request.FastMode = fast;
    return request;
  }

  // The files at the new paths are the given bytes (empty: missing) and nothing else was left in
  // their folder: a build that did not finish wrote nothing.
  void ExpectUntouched(const Bytes& library, const Bytes& index) const {
    EXPECT_EQ(test::PathExists(FDir.File("new.wil")), !library.empty());
    EXPECT_EQ(test::PathExists(FDir.File("new.wix")), !index.empty());
    EXPECT_EQ(test::ReadFileBytes(FDir.File("new.wil")), library);
    EXPECT_EQ(test::ReadFileBytes(FDir.File("new.wix")), index);
    for (const auto& entry : std::filesystem::directory_iterator(FDir.Path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "tree" || name == "new.wil" || name == "new.wix" ||
                  name.starts_with("source."))
          << name;
    }
  }

  // The new files hold exactly these records, with count in both headers.
  void ExpectBuilt(int type, const std::vector<TestRecord>& records, uint32_t count) const {
    EXPECT_EQ(test::ReadFileBytes(FDir.File("new.wil")), test::LibraryBytes(type, records, count));
    EXPECT_EQ(test::ReadFileBytes(FDir.File("new.wix")), test::IndexBytes(type, records, count));
  }

  TempDir FDir;
};

TEST_F(BuildTest, WritesHeadersRecordsAndIndexEntriesInBothModes) {
  // Odd widths, an empty bitmap file, and placement files that are valid, missing, malformed or
  // out of the 16-bit range.
  struct Image {
    TestRecord Record;
    std::optional<std::string> Placement;
    int16_t X;
    int16_t Y;
  };
  const std::vector<Image> images = {
      {PatternRecord(3, 5, 1), "-12\r\n7", -12, 7},
      {PatternRecord(1, 1, 9), std::nullopt, 0, 0},
      {PatternRecord(0, 0), "5\r\n6", 5, 6},
      {PatternRecord(7, 2, 40), "12\r\n-3\r\n", 0, 0},
      {PatternRecord(6, 3, 77), "70000\r\n-40000", 4464, 25536},
      {PatternRecord(4, 4, 5), "$FFFF\r\n 8", -1, 8},
      {PatternRecord(5, 1, 6), "12\n-3", 0, 0},
      {PatternRecord(2, 9, 7), "", 0, 0},
      {PatternRecord(9, 2, 8), "0\r\n0", 0, 0},
  };
  std::vector<TestRecord> expected;
  for (size_t n = 0; n < images.size(); ++n) {
    test::WriteTreeImage(Tree(), 0, static_cast<int32_t>(n), images[n].Record, images[n].Placement);
    expected.push_back(images[n].Record);
    expected.back().X = images[n].X;
    expected.back().Y = images[n].Y;
  }
  const auto end = static_cast<int32_t>(images.size()) - 1;

  for (int type : {1, 2}) {
    for (bool fast : {false, true}) {
      SCOPED_TRACE("type " + std::to_string(type) + (fast ? " fast" : " normal"));
      RecordingProgress progress;
      const BuildResult result = BuildLibrary(Request(type, end, fast), &progress);
      EXPECT_EQ(result.Outcome, BuildOutcome::Complete);
      EXPECT_EQ(result.Message, "Build Complete!");
      EXPECT_EQ(result.ImagesBuilt, 9);
      ExpectBuilt(type, expected, 9);
      // 100 n / 8, halves to even; one message pump per image, before its bitmap is read.
      EXPECT_EQ(progress.Percents, (std::vector<int>{0, 12, 25, 38, 50, 62, 75, 88, 100}));
      EXPECT_EQ(progress.Pumps, 9);
    }
  }
}

TEST_F(BuildTest, EmptyRangeWritesHeadersWithCountZeroAndOneImageKeepsTheGauge) {
  RecordingProgress progress;
  BuildResult result = BuildLibrary(Request(2, -1), &progress);
  EXPECT_EQ(result.Outcome, BuildOutcome::Complete);
  EXPECT_EQ(result.Message, "Build Complete!");
  ExpectBuilt(2, {}, 0);
  EXPECT_EQ(progress.Pumps, 0);

  const TestRecord only = PatternRecord(3, 3, 4);
  test::WriteTreeImage(Tree(), 0, 0, only);
  result = BuildLibrary(Request(1, 0), &progress);
  EXPECT_EQ(result.Outcome, BuildOutcome::Complete);
  ExpectBuilt(1, {only}, 1);
  EXPECT_TRUE(progress.Percents.empty());
  EXPECT_EQ(progress.Pumps, 1);
}

TEST_F(BuildTest, StopsAtABitmapItCannotTakeAndLeavesTheOldFilesAsTheyWere) {
  enum class Broken { Missing, Depth24, NotABitmap, HeldByAWriter, AFolder };
  struct Case {
    const char* Name;
    Broken Kind;
    BuildOutcome Outcome;
  };
  const Case cases[] = {
      {"missing", Broken::Missing, BuildOutcome::ErrorLoading},
      {"24-bit", Broken::Depth24, BuildOutcome::IncorrectColourDepth},
      {"not a bitmap", Broken::NotABitmap, BuildOutcome::ErrorLoading},
      {"held by a writer", Broken::HeldByAWriter, BuildOutcome::ErrorLoading},
      {"a folder", Broken::AFolder, BuildOutcome::ErrorLoading},
  };
  const std::vector<TestRecord> before = {PatternRecord(3, 2, 1, 4, -4), PatternRecord(5, 1, 2)};
  for (size_t n = 0; n < before.size(); ++n) {
    test::WriteTreeImage(Tree(), 0, static_cast<int32_t>(n), before[n],
                         PlacementText(before[n].X, before[n].Y));
  }
  const std::string brokenPath = test::TreeBitmapPath(Tree(), 0, 2);
  test::WriteTreeImage(Tree(), 0, 3, PatternRecord(2, 2));  // never reached

  const Bytes oldLibrary = test::TextBytes("a library the user had");
  const Bytes oldIndex = test::TextBytes("its index");
  for (const Case& each : cases) {
    for (const bool existed : {true, false}) {
      SCOPED_TRACE(std::string(each.Name) + (existed ? ", replacing files" : ", new files"));
      ::unlink(FDir.File("new.wil").c_str());
      ::unlink(FDir.File("new.wix").c_str());
      if (existed) {
        test::WriteFileBytes(FDir.File("new.wil"), oldLibrary);
        test::WriteFileBytes(FDir.File("new.wix"), oldIndex);
      }
      ::unlink(brokenPath.c_str());
      ::rmdir(brokenPath.c_str());
      if (each.Kind == Broken::AFolder) {
        ASSERT_TRUE(CreateFolder(brokenPath));
      }
      if (each.Kind == Broken::Depth24) test::WriteFileBytes(brokenPath, test::Bmp24(1, 1));
      if (each.Kind == Broken::NotABitmap)
        test::WriteFileBytes(brokenPath, test::TextBytes("BMxx"));
      FileStream writer;  // another instance writing the bitmap holds its lock
      if (each.Kind == Broken::HeldByAWriter) {
        test::WriteTreeImage(Tree(), 0, 2, PatternRecord(2, 2));
        ASSERT_TRUE(writer.Open(brokenPath, FileMode::Write));
      }

      const BuildResult result = BuildLibrary(Request(2, 3));
      EXPECT_EQ(result.Outcome, each.Outcome);
      EXPECT_EQ(result.Message, each.Outcome == BuildOutcome::ErrorLoading
                                    ? "Error loading " + brokenPath
                                    : std::string("Incorrect Colour Depth!\t\t"));
      EXPECT_EQ(result.BitmapPath, brokenPath);
      EXPECT_EQ(result.ImagesBuilt, 0);
      EXPECT_TRUE(result.ShowsBeep());
      EXPECT_EQ(result.NothingWritten,
                "The build did not finish, so no file was written or replaced: " +
                    FDir.File("new.wil") + " and " + FDir.File("new.wix") + " are as they were.");
      ExpectUntouched(existed ? oldLibrary : Bytes{}, existed ? oldIndex : Bytes{});
    }
  }
  // The twin: the same tree, complete, replaces both.
  ::unlink(brokenPath.c_str());
  ::rmdir(brokenPath.c_str());
  std::vector<TestRecord> all = before;
  all.push_back(PatternRecord(2, 2, 3));
  all.push_back(PatternRecord(2, 2));
  test::WriteTreeImage(Tree(), 0, 2, all[2]);
  EXPECT_EQ(BuildLibrary(Request(2, 3)).Outcome, BuildOutcome::Complete);
  ExpectBuilt(2, all, 4);
}

// A picture wider than a record's 16-bit size can describe is refused by its header, before a
// pixel is decoded (its stream here is broken, which decoding would find first), but only once its
// depth is one the build takes: a 24-bit one is refused by depth first, as the design orders it,
// unless its colours are to be mapped.
TEST_F(BuildTest, APictureNoRecordCanHoldIsRefusedByItsHeaderAfterItsDepth) {
  const std::string path = test::TreeBitmapPath(Tree(), 0, 0);
  ASSERT_TRUE(CreateFolders(Tree() + "/0"));
  const std::string tooWide =
      "The bitmap " + path + " is 70000 x 10 pixels; a library image holds at most 65535 x 65535.";
  struct Case {
    const char* Name;
    Bytes Picture;
    bool MapColours;
    BuildOutcome Outcome;
    std::string Message;
  };
  const Case cases[] = {
      {"8-bit", test::Rle8BmpCutShort(70000, 10), false, BuildOutcome::Failed, tooWide},
      {"24-bit", test::Bmp24(70000, 10), false, BuildOutcome::IncorrectColourDepth,
       "Incorrect Colour Depth!\t\t"},
      {"24-bit mapped", test::Bmp24(70000, 10), true, BuildOutcome::Failed, tooWide},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.Name);
    test::WriteFileBytes(path, each.Picture);
    BuildRequest request = Request(1, 0);
    request.MapColours = each.MapColours;
    const BuildResult result = BuildLibrary(request);
    EXPECT_EQ(result.Outcome, each.Outcome);
    EXPECT_EQ(result.Message, each.Message);
    ExpectUntouched({}, {});
  }
}

// A PNG stands in for a BMP only where there is no BMP at all: a BMP that is there but cannot be
// taken stops the build naming it, whatever PNG lies beside it; a PNG that is not valid stops it
// naming the PNG, with libpng's reason.
TEST_F(BuildTest, APngIsTakenOnlyWhereThereIsNoBmp) {
  const std::vector<TestRecord> records = {PatternRecord(3, 2, 1), PatternRecord(5, 1, 2)};
  test::WriteTreeImage(Tree(), 0, 0, records[0]);
  const std::string bmp = test::TreeBitmapPath(Tree(), 0, 1);
  const std::string png = Tree() + "/0/000001.png";
  Bitmap8 indexes = test::PictureOf(records[1]);
  indexes.SetPalette(BuiltInPalette());
  ASSERT_TRUE(SavePngFile(png, indexes));
  enum class Bmp { AFolder, NotABitmap, HeldByAWriter };
  for (const Bmp kind : {Bmp::AFolder, Bmp::NotABitmap, Bmp::HeldByAWriter}) {
    SCOPED_TRACE(static_cast<int>(kind));
    ::unlink(bmp.c_str());
    ::rmdir(bmp.c_str());
    FileStream writer;
    if (kind == Bmp::AFolder) {
      ASSERT_TRUE(CreateFolder(bmp));
    }
    if (kind == Bmp::NotABitmap) test::WriteFileBytes(bmp, test::TextBytes("BMxx"));
    if (kind == Bmp::HeldByAWriter) {
      test::WriteTreeImage(Tree(), 0, 1, records[1]);
      ASSERT_TRUE(writer.Open(bmp, FileMode::Write));
    }
    const BuildResult result = BuildLibrary(Request(1, 1));
    EXPECT_EQ(result.Outcome, BuildOutcome::ErrorLoading);
    EXPECT_EQ(result.Message, "Error loading " + bmp);
    ExpectUntouched({}, {});
  }
  ::rmdir(bmp.c_str());
  ::unlink(bmp.c_str());
  BuildResult result = BuildLibrary(Request(1, 1));
  ASSERT_EQ(result.Outcome, BuildOutcome::Complete) << result.Message;
  EXPECT_TRUE(result.Notes.empty());
  ExpectBuilt(1, records, 2);

  const Bytes whole = test::ReadFileBytes(png);
  test::WriteFileBytes(png, Bytes(whole.begin(), whole.begin() + 40));  // cut short
  result = BuildLibrary(Request(1, 1));
  EXPECT_EQ(result.Outcome, BuildOutcome::ErrorLoading);
  EXPECT_EQ(result.BitmapPath, png);
  EXPECT_EQ(result.Message.rfind(
                "Error loading " + png + "\r\rPNG picture is not valid: " + png + " (", 0),
            0u)
      << result.Message;
}

// A stop asked for mid-way (a caller's progress) ends the build with nothing written.
TEST_F(BuildTest, AStopAskedForLeavesTheOldFilesAsTheyWere) {
  struct StopAfter : RecordingProgress {
    bool StopRequested() const override { return Pumps >= 2; }
  };
  for (int32_t n = 0; n < 4; ++n) test::WriteTreeImage(Tree(), 0, n, PatternRecord(2, 2));
  const Bytes oldLibrary = test::TextBytes("a library the user had");
  const Bytes oldIndex = test::TextBytes("its index");
  test::WriteFileBytes(FDir.File("new.wil"), oldLibrary);
  test::WriteFileBytes(FDir.File("new.wix"), oldIndex);
  StopAfter progress;
  const BuildResult result = BuildLibrary(Request(1, 3), &progress);
  EXPECT_EQ(result.Outcome, BuildOutcome::Failed);
  EXPECT_EQ(result.Message, "The build was stopped at image 2.");
  EXPECT_FALSE(result.NothingWritten.empty());
  ExpectUntouched(oldLibrary, oldIndex);
}

TEST_F(BuildTest, LargeRangesTake255ImagesPerFolder) {
  // The first two folders of a large tree, of empty bitmap files (0 x 0 records): a range of
  // 32,767 images reads 0-254 from folder 0, 255-509 from folder 1 and looks for 510 in folder 2.
  for (int32_t n = 0; n < 510; ++n) {
    if (n % 255 == 0) {
      ASSERT_TRUE(CreateFolders(Tree() + "/" + std::to_string(n / 255)));
    }
    test::WriteFileBytes(test::TreeBitmapPath(Tree(), n / 255, n), {});
  }
  const BuildResult split = BuildLibrary(Request(1, 32766));
  EXPECT_EQ(split.Outcome, BuildOutcome::ErrorLoading);
  EXPECT_EQ(split.Message, "Error loading " + test::TreeBitmapPath(Tree(), 2, 510));

  // One image fewer and the whole range is looked for in folder 0.
  const BuildResult single = BuildLibrary(Request(1, 32765));
  EXPECT_EQ(single.Outcome, BuildOutcome::ErrorLoading);
  EXPECT_EQ(single.Message, "Error loading " + test::TreeBitmapPath(Tree(), 0, 255));
  ExpectUntouched({}, {});
}

TEST_F(BuildTest, UnreadableSourceFailsBeforeAnythingIsCreated) {
  struct Case {
    const char* Name;
    std::string Remove;  // a source file to delete
    Bytes ShortLibrary;  // when not empty, the source library's new bytes
    std::string Message;
  };
  const std::string library = FDir.File("source.wil");
  const std::string index = FDir.File("source.wix");
  const Case cases[] = {
      {"no index",
       index,
       {},
       "Cannot open file " + index + ". The file or its folder does not exist."},
      {"no library",
       library,
       {},
       "Cannot open file " + library + ". The file or its folder does not exist."},
      {"short library", "", Bytes(1000, 0x19),
       "Cannot read file " + library + ". It is shorter than its header."},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.Name);
    BuildRequest request = Request(2, -1);
    if (!each.Remove.empty()) ::unlink(each.Remove.c_str());
    if (!each.ShortLibrary.empty()) test::WriteFileBytes(library, each.ShortLibrary);
    const BuildResult result = BuildLibrary(request);
    EXPECT_EQ(result.Outcome, BuildOutcome::Failed);
    EXPECT_EQ(result.Message, each.Message);
    EXPECT_FALSE(result.FilesCreated);
    EXPECT_FALSE(test::PathExists(request.NewLibraryPath));
    EXPECT_FALSE(test::PathExists(request.NewIndexPath));
  }
}

TEST_F(BuildTest, ASourceLibraryNamedAsItsOwnIndexIsRefusedSayingSo) {
  BuildRequest request = Request(1, -1);
  const std::string named = FDir.File("source.WIX");
  std::filesystem::copy_file(request.SourceLibraryPath, named);
  request.SourceLibraryPath = named;
  request.SourceIndexPath = IndexPathOf(named);
  const BuildResult result = BuildLibrary(request);
  EXPECT_EQ(result.Outcome, BuildOutcome::Failed);
  EXPECT_EQ(result.Failure.Code(), StatusCode::Refused);
  EXPECT_EQ(result.Message, "The library " + named +
                                " has the name of its own index file: a library's index file is "
                                "named as the library with \"wix\" for its last three letters. "
                                "Give the library a name that ends in .wil.");
  ExpectUntouched({}, {});
}

TEST_F(BuildTest, RefusesNewPathsThatAreASourceOrEachOther) {
  ASSERT_TRUE(CreateFolders(FDir.File("sub")));
  ASSERT_EQ(::symlink(FDir.File("source.wil").c_str(), FDir.File("link.wil").c_str()), 0);
  struct Case {
    std::string NewLibrary;
    std::string NewIndex;
    std::string Message;
  };
  const std::string sourceLibrary = FDir.File("source.wil");
  const std::string sourceIndex = FDir.File("source.wix");
  const std::string newLibrary = FDir.File("new.wil");
  const Case cases[] = {
      {sourceLibrary, FDir.File("new.wix"),
       "The new library file " + sourceLibrary +
           " is the same file as the source library file; choose another path."},
      {newLibrary, FDir.File("sub/../source.wix"), ""},
      {FDir.File("./source.wix"), FDir.File("new.wix"), ""},
      {newLibrary, FDir.File("link.wil"), ""},
      {newLibrary, FDir.File("sub/../new.wil"),
       "The new index file " + FDir.File("sub/../new.wil") +
           " is the same file as the new library file; choose another path."},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.NewLibrary + " " + each.NewIndex);
    BuildRequest request = Request(1, -1);
    request.NewLibraryPath = each.NewLibrary;
    request.NewIndexPath = each.NewIndex;
    const Bytes libraryBefore = test::ReadFileBytes(sourceLibrary);
    const Bytes indexBefore = test::ReadFileBytes(sourceIndex);
    const BuildResult result = BuildLibrary(request);
    EXPECT_EQ(result.Outcome, BuildOutcome::Failed);
    EXPECT_EQ(result.Failure.Code(), StatusCode::Refused);
    if (!each.Message.empty()) {
      EXPECT_EQ(result.Message, each.Message);
    }
    EXPECT_EQ(test::ReadFileBytes(sourceLibrary), libraryBefore);
    EXPECT_EQ(test::ReadFileBytes(sourceIndex), indexBefore);
    EXPECT_FALSE(test::PathExists(newLibrary));
  }
}

TEST_F(BuildTest, AFailureAtAnyFileStepLeavesTheOldFilesAsTheyWere) {
  // 1,600-byte pictures: five fit one 8 KiB output block, so the build writes several blocks.
  std::vector<TestRecord> records;
  for (int n = 0; n < 10; ++n) {
    records.push_back(PatternRecord(40, 40, static_cast<uint8_t>(n), static_cast<int16_t>(n), 1));
    test::WriteTreeImage(Tree(), 0, n, records.back(), PlacementText(records.back().X, 1));
  }
  BuildRequest request = Request(2, 9);
  request.BlockBytes = 8192;
  const Bytes oldLibrary = test::TextBytes("a library the user had");
  const Bytes oldIndex = test::TextBytes("its index");
  int failures = 0;
  for (const FileOp op :
       {FileOp::Open, FileOp::Write, FileOp::Sync, FileOp::Close, FileOp::Rename}) {
    for (int n = 1; n < 40; ++n) {
      SCOPED_TRACE("op " + std::to_string(static_cast<int>(op)) + ", n " + std::to_string(n));
      test::WriteFileBytes(request.NewLibraryPath, oldLibrary);
      test::WriteFileBytes(request.NewIndexPath, oldIndex);
      FileFaults::Arm(op, n);
      const BuildResult result = BuildLibrary(request);
      FileFaults::Disarm();
      if (result.Outcome == BuildOutcome::Complete) {
        // The step came after both renames, or was a placement file's (read as 0, 0): the new
        // files are in place, their records where the index says.
        EXPECT_EQ(test::ReadFileBytes(request.NewIndexPath), test::IndexBytes(2, records, 10));
        break;
      }
      ++failures;
      // A failed open of a bitmap is a bitmap that cannot be loaded.
      EXPECT_TRUE(result.Outcome == BuildOutcome::Failed ||
                  (op == FileOp::Open && result.Outcome == BuildOutcome::ErrorLoading));
      EXPECT_FALSE(result.NothingWritten.empty());
      EXPECT_EQ(result.ImagesBuilt, 0);
      ExpectUntouched(oldLibrary, oldIndex);
    }
  }
  EXPECT_GT(failures, 10);
}

}  // namespace
}  // namespace vorl
