/*
 * Checks the export of a run of library images to numbered bitmaps with placement files, laid out
 * in numbered subfolders of a base folder. The tests write a library to a temporary folder, run
 * ExportRange through RunExport, then compare the files on disk, the counts in the outcome and the
 * recorded progress events. Image numbers start at 0 and slots at 1, so image 12 sits in slot 13.
 * Failures are provoked by a plain file standing where a folder belongs, or by a fault armed on
 * the nth file opening, which relies on two openings per image.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/export_range.h"
#include "exchange_test_support.h"
#include "library/palette.h"
#include "platform/bmp_codec.h"
#include "platform/file_faults.h"
#include "platform/paths.h"

namespace vorl {
namespace {

using test::Bytes;
using test::PatternRecord;
using test::RecordingProgress;
using test::TempDir;
using test::TestRecord;
using test::WalkedLibrary;

// Images 0..14; image q is 2 × 1 pixels {q, 0} with placement (q, -q).
std::vector<TestRecord> FifteenRecords() {
  std::vector<TestRecord> records;
  for (int q = 0; q < 15; ++q) {
    // The opposite signs make a swap of the two placement numbers visible, except for image 0,
    // where both are 0.
    TestRecord record = PatternRecord(2, 1, 0, static_cast<int16_t>(q), static_cast<int16_t>(-q));
    record.Pixels = {static_cast<uint8_t>(q), 0};
    records.push_back(record);
  }
  return records;
}

// Collects what one run produces. Each run gets a new one, so Progress.Events holds the events of
// that run alone.
struct Export {
  ExportRangeOutcome Outcome;
  RecordingProgress Progress;
  Bitmap8 Picture;
};

// Leaves the result unchecked, since some runs are meant to fail. The palette is set before the
// export because BitmapPixels expects the built-in one in the written files.
void RunExport(WalkedLibrary& library, int32_t first, int32_t last, int32_t offset,
               const std::string& base, bool invert, Export& run) {
  run.Picture.SetPalette(BuiltInPalette());
  run.Outcome = ExportRange(library.File, library.Type, library.Index, first, last, offset, base,
                            invert, &run.Progress, run.Picture);
}

// Returns the first row only, which is the whole picture for the one-row records read here. The
// checks are EXPECT because gtest's ASSERT macros return without a value and do not compile in a
// function that has a result.
Bytes BitmapPixels(const std::string& path) {
  DecodedBmp read;
  EXPECT_TRUE(LoadBmpFile(path, read)) << path;
  EXPECT_EQ(read.BitsPerPixel, 8) << path;
  EXPECT_EQ(read.Image.Palette(), BuiltInPalette()) << path;
  return Bytes(read.Image.ScanLine(0), read.Image.ScanLine(0) + read.Width);
}

TEST(ExportRange, WritesNumberedBitmapsAndPlacementFiles) {
  TempDir dir;
  WalkedLibrary library(dir.File("lib.wil"), 2, FifteenRecords(), FileMode::Read);
  const std::string base = dir.File("out");
  ASSERT_TRUE(CreateFolder(base));
  Export run;
  RunExport(library, 10, 12, 0, base, false, run);
  ASSERT_TRUE(run.Outcome.Result) << run.Outcome.Result.Message();
  EXPECT_EQ(run.Outcome.Written, 3);
  // The slot of the last image, 12 + 1.
  EXPECT_EQ(run.Outcome.LastSlot, 13);
  for (int q = 10; q <= 12; ++q) {
    const std::string name = "0000" + std::to_string(q);
    // Paths spelled out in full read best in a check; three of them cost nothing.
    // NOLINTBEGIN(performance-inefficient-string-concatenation)
    EXPECT_EQ(BitmapPixels(base + "/0/" + name + ".bmp"), (Bytes{static_cast<uint8_t>(q), 0}));
    EXPECT_EQ(test::ReadText(base + "/0/Placements/" + name + ".txt"),
              std::to_string(q) + "\r\n-" + std::to_string(q));
    // NOLINTEND(performance-inefficient-string-concatenation)
  }
  EXPECT_FALSE(test::PathExists(base + "/1"));
  // The percentage is the image's position in the range over count - 1: 0/2, 1/2 and 2/2 give 0,
  // 50 and 100. The pump follows the first image.
  EXPECT_EQ(run.Progress.Events, (std::vector<std::string>{"0%", "pump", "50%", "100%"}));
  // The caller's picture is left holding the last image exported.
  EXPECT_EQ(BitmapPixels(base + "/0/000012.bmp"),
            Bytes(run.Picture.ScanLine(0), run.Picture.ScanLine(0) + 2));
}

TEST(ExportRange, OffsetNamesAndEdgeRanges) {
  // The offset is added to the image number to name the file: 10 - 10 gives 000000, and 10 - 15
  // gives 0000-5, zeros filling six characters ahead of the sign. Percentages are rounded to the
  // nearest: in the whole library, image 4 is 4/14 = 28.57, reported as 29%. Pumps follow images 0
  // and 10 there. A single image, for which count - 1 would be 0, reports nothing.
  const struct {
    const char* name;
    int32_t first, last, offset;
    std::vector<std::string> files;  // under the base folder, in order
    std::vector<std::string> progress;
  } cases[] = {
      {"offset -10",
       10,
       12,
       -10,
       {"0/000000.bmp", "0/000001.bmp", "0/000002.bmp"},
       {"0%", "pump", "50%", "100%"}},
      {"offset -15", 10, 11, -15, {"0/0000-5.bmp", "0/0000-4.bmp"}, {"0%", "pump", "100%"}},
      {"one image keeps the progress", 3, 3, 0, {"0/000003.bmp"}, {}},
      {"last before first", 5, 3, 0, {}, {}},
      {"whole library",
       0,
       14,
       100,
       {"0/000100.bmp", "0/000114.bmp"},
       {"0%", "pump", "7%", "14%", "21%", "29%", "36%", "43%", "50%", "57%", "64%", "71%", "pump",
        "79%", "86%", "93%", "100%"}},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so that files left by one cannot satisfy the checks of
    // another.
    TempDir dir;
    WalkedLibrary library(dir.File("lib.wil"), 1, FifteenRecords(), FileMode::Read);
    Export run;
    RunExport(library, c.first, c.last, c.offset, dir.Path(), false, run);
    ASSERT_TRUE(run.Outcome.Result) << c.name << ": " << run.Outcome.Result.Message();
    // Folder 0 is made even for the range 5..3, which succeeds with nothing written; its
    // Placements folder is not.
    EXPECT_TRUE(FolderExists(dir.File("0"))) << c.name;
    for (const std::string& file : c.files) {
      EXPECT_TRUE(test::PathExists(dir.File(file))) << c.name << ": " << file;
    }
    EXPECT_EQ(run.Progress.Events, c.progress) << c.name;
    if (c.files.empty()) {
      EXPECT_EQ(run.Outcome.Written, 0);
      EXPECT_EQ(run.Outcome.LastSlot, 0);
      EXPECT_FALSE(test::PathExists(dir.File("0/Placements"))) << c.name;
    }
  }
}

TEST(ExportRange, InvertAndEmptyRecords) {
  TempDir dir;
  std::vector<TestRecord> records = {PatternRecord(2, 1), PatternRecord(0, 3, 0, 4, 5),
                                     PatternRecord(3000, 1)};
  records[0].Pixels = {0, 9};
  WalkedLibrary library(dir.File("lib.wil"), 1, records, FileMode::Read);
  Export run;
  RunExport(library, 0, 2, 0, dir.Path(), true, run);
  ASSERT_TRUE(run.Outcome.Result) << run.Outcome.Result.Message();
  // Inverting turns index 0 into 255 and leaves 9 as it is.
  EXPECT_EQ(BitmapPixels(dir.File("0/000000.bmp")), (Bytes{255, 9}));
  // A record without pixels does not stop the run: it gets a bitmap file of zero bytes and its
  // placement file.
  EXPECT_TRUE(test::ReadFileBytes(dir.File("0/000001.bmp")).empty());
  EXPECT_EQ(test::ReadText(dir.File("0/Placements/000001.txt")), "4\r\n5");
  EXPECT_TRUE(test::ReadFileBytes(dir.File("0/000002.bmp")).empty());  // wider than 2048
  // Slot 3 is the record 3000 pixels wide. Its width is 0 in the index in memory, while the
  // library file, compared next, keeps its bytes.
  EXPECT_EQ(library.Index.Widths[3], 0);
  EXPECT_EQ(test::ReadFileBytes(library.Path), test::LibraryBytes(1, records));
}

TEST(ExportRange, StopsAtTheFirstFailureWithTheCountWritten) {
  TempDir dir;
  WalkedLibrary library(dir.File("lib.wil"), 1, FifteenRecords(), FileMode::Read);
  // A file named "Placements" where the folder belongs: the first bitmap is written, its placement
  // file is not.
  ASSERT_TRUE(CreateFolder(dir.File("0")));
  test::WriteFileBytes(dir.File("0/Placements"), {1});
  Export run;
  RunExport(library, 10, 12, 0, dir.Path(), false, run);
  EXPECT_EQ(run.Outcome.Result.Code(), StatusCode::CreateFailed);
  EXPECT_EQ(run.Outcome.Result.Message().rfind(
                "Cannot create file " + dir.File("0/Placements/000010.txt") + ". ", 0),
            0u)
      << run.Outcome.Result.Message();
  // An image counts as written only when both its files are, and image 10 has just its bitmap.
  // LastSlot still points at it: 10 + 1.
  EXPECT_EQ(run.Outcome.Written, 0);
  EXPECT_EQ(run.Outcome.LastSlot, 11);
  EXPECT_TRUE(test::PathExists(dir.File("0/000010.bmp")));
  EXPECT_FALSE(test::PathExists(dir.File("0/000011.bmp")));

  // A failing bitmap file after two images.
  TempDir other;
  // Armed after the library was opened, so that opening is not counted. The fifth one is the
  // bitmap of image 2, which leaves images 0 and 1 complete.
  FileFaults::Arm(FileOp::Open, 5);  // bitmap, placement, bitmap, placement, bitmap
  Export second;
  RunExport(library, 0, 14, 0, other.Path(), false, second);
  FileFaults::Disarm();
  EXPECT_EQ(second.Outcome.Result.Code(), StatusCode::CreateFailed);
  EXPECT_NE(second.Outcome.Result.Message().find(other.File("0/000002.bmp")), std::string::npos);
  EXPECT_EQ(second.Outcome.Written, 2);
}

TEST(ExportRange, RefusesARangeOutsideTheLibraryOrNoFolderBeforeCreatingAnything) {
  TempDir dir;
  WalkedLibrary library(dir.File("lib.wil"), 1, FifteenRecords(), FileMode::Read);
  EXPECT_TRUE(ExportRangeAccepted(library.Index, 0, 14));
  // A reversed range is accepted while both ends lie inside the library; exporting one writes no
  // images.
  EXPECT_TRUE(ExportRangeAccepted(library.Index, 9, 2));
  EXPECT_FALSE(ExportRangeAccepted(library.Index, -1, 3));
  EXPECT_FALSE(ExportRangeAccepted(library.Index, 0, 15));
  const struct {
    int32_t first, last;
    std::string base;
  } cases[] = {{-1, 3, dir.Path()}, {0, 15, dir.Path()}, {0, 3, ""}};
  // The third range is valid in itself, so its refusal comes from the empty base folder alone.
  for (const auto& c : cases) {
    Export run;
    RunExport(library, c.first, c.last, 0, c.base, false, run);
    EXPECT_EQ(run.Outcome.Result.Code(), StatusCode::Refused) << c.first << ".." << c.last;
    EXPECT_FALSE(test::PathExists(dir.File("0")));
    EXPECT_TRUE(run.Progress.Events.empty());
  }
}

// Ranges above 32,766 images use folders of 255. The runs are cut short by a failure so that they
// stay small: a file named "2" stands where folder 2 belongs, or the 301st image cannot be written.
TEST(ExportRange, LargeRangesUseFoldersOf255Images) {
  TempDir dir;
  const std::vector<TestRecord> records(32767, TestRecord{});  // 0 × 0 records
  WalkedLibrary library(dir.File("lib.wil"), 1, records, FileMode::Read);
  // Images 0 to 32766 are 32,767 in number, one more than a single folder takes, so the first run
  // below is split and the second, starting at 1, is not.
  ASSERT_EQ(library.Index.LastIndex, 32766);

  const std::string split = dir.File("split");
  ASSERT_TRUE(CreateFolder(split));
  test::WriteFileBytes(split + "/2", {1});
  Export run;
  RunExport(library, 0, 32766, 0, split, false, run);
  EXPECT_EQ(run.Outcome.Result.Code(), StatusCode::CreateFailed);
  // The folder that cannot be made is named, not the first file that would have gone into it.
  EXPECT_NE(run.Outcome.Result.Message().find("Cannot create folder " + split + "/2."),
            std::string::npos);
  // Folder 0 takes images 0 to 254 and folder 1 takes 255 to 509, so 2 * 255 images are complete
  // when image 510 needs folder 2.
  EXPECT_EQ(run.Outcome.Written, 510);
  for (const char* file : {"0/000000.bmp", "0/000254.bmp", "0/Placements/000254.txt",
                           "1/000255.bmp", "1/000509.bmp", "1/Placements/000509.txt"}) {
    EXPECT_TRUE(test::PathExists(split + "/" + file)) << file;
  }
  EXPECT_FALSE(test::PathExists(split + "/0/000255.bmp"));

  const std::string single = dir.File("single");
  ASSERT_TRUE(CreateFolder(single));
  // With two openings per image, 600 succeed for images 1 to 300, and the 601st, for the bitmap of
  // image 301, fails.
  FileFaults::Arm(FileOp::Open, 2 * 300 + 1);
  Export oneFolder;
  RunExport(library, 1, 32766, 0, single, false, oneFolder);  // 32,766 images
  FileFaults::Disarm();
  EXPECT_EQ(oneFolder.Outcome.Written, 300);
  // Image 256 is the 256th of this range, so folders of 255 would have put it in folder 1; finding
  // it in folder 0 shows that the range was not split.
  EXPECT_TRUE(test::PathExists(single + "/0/000256.bmp"));
  EXPECT_TRUE(test::PathExists(single + "/0/000300.bmp"));
  EXPECT_FALSE(test::PathExists(single + "/1"));
}

}  // namespace
}  // namespace vorl
