/*
 * Checks the vorl-wil commands export, import, export-range, merge and build through whole program
 * runs on small libraries written into a temporary folder. Records gives most tests the same three
 * images, and Picture draws the bitmaps that the imports read. Refused runs are expected to end
 * with exit code 1 and wrong usage with 2. Where a refused command could have written something,
 * the tests compare the library with its earlier bytes or look for stray output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/placement_file.h"
#include "library/palette.h"
#include "platform/bmp_codec.h"
#include "platform/paths.h"
#include "support/run_program.h"
#include "support/run_wil.h"
#include "support/test_library.h"
#include "support/test_pictures.h"

namespace vorl {
namespace {

using test::Bytes;
using test::PatternRecord;
using test::TempDir;
using test::TestRecord;

using test::ReadText;
using test::RunResult;

using test::RunWil;

// Image 0: 2 × 1 {0, 9}; image 1: 3 × 2, placement (-12, 7); image 2: 1 × 1.
std::vector<TestRecord> Records() {
  std::vector<TestRecord> records = {PatternRecord(2, 1), PatternRecord(3, 2, 40, -12, 7),
                                     PatternRecord(1, 1, 5, 1, 1)};
  // Pixel value 0 is one that --invert changes (to 255) and 9 is one it leaves, so both outcomes
  // show in a single image.
  records[0].Pixels = {0, 9};
  return records;
}

// Gives each pixel a value that tells its place: with base 100 a 3 x 2 picture holds 100 101 102
// in the top row and 110 111 112 below. The cast to a byte wraps in wide pictures, so with base 0
// the pixel at x = 256 is 0 again.
Bitmap8 Picture(int width, int height, uint8_t base) {
  Bitmap8 picture(width, height);
  picture.SetPalette(BuiltInPalette());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.SetPixel(x, y, static_cast<uint8_t>(base + 10 * y + x));
  }
  return picture;
}

TEST(VorlWilExport, WritesTheBitmapAndItsPlacementFile) {
  TempDir dir;
  const std::string library = test::WriteTestLibrary(dir.File("lib.wil"), 2, Records());
  // The placement file goes into a Placements folder beside the bitmap, under the bitmap's name
  // with .txt. The test does not make that folder, so the export has to.
  const RunResult result = RunWil(dir, {"export", library, "1", dir.File("000001.bmp")});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Out, dir.File("000001.bmp") + "\n" + dir.File("Placements/000001.txt") + "\n");
  DecodedBmp read;
  ASSERT_TRUE(LoadBmpFile(dir.File("000001.bmp"), read));
  EXPECT_EQ(read.BitsPerPixel, 8);
  // Stored bottom row first: 40 41 42 is the bottom row.
  EXPECT_EQ(read.Image.Pixel(0, 1), 40);
  EXPECT_EQ(read.Image.Pixel(2, 0), 45);
  EXPECT_EQ(ReadText(dir.File("Placements/000001.txt")), "-12\r\n7");

  ASSERT_EQ(RunWil(dir, {"export", library, "0", dir.File("inv.bmp"), "--invert"}).ExitCode, 0);
  ASSERT_TRUE(LoadBmpFile(dir.File("inv.bmp"), read));
  EXPECT_EQ(read.Image.Pixel(0, 0), 255);
  EXPECT_EQ(read.Image.Pixel(1, 0), 9);

  const RunResult outside = RunWil(dir, {"export", library, "3", dir.File("x.bmp")});
  EXPECT_EQ(outside.ExitCode, 1);
  EXPECT_EQ(outside.Err, "Image 3 is not in the library (images 0 to 2).\n");
  const RunResult nowhere = RunWil(dir, {"export", library, "0", dir.File("no/x.bmp")});
  EXPECT_EQ(nowhere.ExitCode, 1);
  // With start position 0, rfind can match only at the beginning, so this checks the prefix and
  // leaves the text after it open.
  EXPECT_EQ(nowhere.Err.rfind("Cannot create file " + dir.File("no/x.bmp") + ". ", 0), 0u);
}

TEST(VorlWilImport, WritesTheBitmapOrRefusesWithTheWindowsText) {
  TempDir dir;
  const std::vector<TestRecord> records = Records();
  const std::string library = test::WriteTestLibrary(dir.File("lib.wil"), 1, records);
  ASSERT_TRUE(SaveBmpFile(dir.File("in.bmp"), Picture(3, 2, 100)));
  ASSERT_TRUE(CreateFolder(dir.File("Placements")));
  // The import finds this file by the bitmap's name, in.bmp to Placements/in.txt, and its 5 and -6
  // become the image's placement.
  ASSERT_TRUE(WritePlacementFile(dir.File("Placements/in.txt"), 5, -6));

  const RunResult result = RunWil(dir, {"import", library, "1", dir.File("in.bmp")});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Out, "Placement X : 5\nPlacement Y : -6\n");
  Bytes expected = test::LibraryBytes(1, records);
  // X 5 is stored as 05 00 and Y -6 as FA FF, low byte first (65536 - 6 = 65530 = 0xFFFA). The
  // pixels follow with the bottom row 110 111 112 before the top one.
  const Bytes record = {5, 0, 0xFA, 0xFF, 110, 111, 112, 100, 101, 102};
  // The first four bytes of record 1 are skipped because an import leaves them as they are. The
  // whole file is compared, so a change anywhere else fails too.
  std::copy(record.begin(), record.end(),
            expected.begin() + test::RecordOffsets(1, records)[1] + 4);
  EXPECT_EQ(test::ReadFileBytes(library), expected);

  // Image 0 is 2 x 1, so the same 3 x 2 bitmap does not fit it. The library must still hold the
  // result of the first import.
  const RunResult refused = RunWil(dir, {"import", library, "0", dir.File("in.bmp")});
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_EQ(refused.Out, "");
  EXPECT_EQ(refused.Err, "Incorrect Image Size!\n\nImport:    3 x 2\nExpected:  2 x 1\n");
  EXPECT_EQ(test::ReadFileBytes(library), expected);

  // A true-colour PNG of 8192 x 8192 is refused by its header's size, before its pixels (junk
  // here, which decoding would refuse otherwise) are read.
  test::WriteFileBytes(dir.File("huge.png"), test::PngWithJunkPixels(8192, 8192, 200 << 10));
  const RunResult huge = RunWil(dir, {"import", library, "0", dir.File("huge.png")});
  EXPECT_EQ(huge.ExitCode, 1);
  EXPECT_EQ(huge.Err, "Incorrect Image Size!\n\nImport:    8192 x 8192\nExpected:  2 x 1\n");
  EXPECT_EQ(test::ReadFileBytes(library), expected);
}

// An image wider (or higher) than 2048 is shown as empty; an import into it says what it is, not
// that a 0 x 0 picture was expected. Its twin at 2048 is taken.
TEST(VorlWilImport, IntoAnImageWiderThan2048SaysHowLargeItIs) {
  TempDir dir;
  // The widths stand on either side of the limit. 2049 is refused although the bitmap has exactly
  // the image's size, and 2048 is accepted.
  const std::vector<TestRecord> records = {PatternRecord(2049, 1), PatternRecord(2048, 1)};
  const std::string library = test::WriteTestLibrary(dir.File("lib.wil"), 1, records);
  const Bytes before = test::ReadFileBytes(library);
  ASSERT_TRUE(SaveBmpFile(dir.File("wide.bmp"), Picture(2049, 1, 0)));
  const RunResult refused = RunWil(dir, {"import", library, "0", dir.File("wide.bmp")});
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_EQ(refused.Err,
            "Incorrect Image Size!\n\nImport:    2049 x 1\nThe image is 2049 x 1, larger than the "
            "2048 x 2048 pixels that can be shown and imported into.\n");
  EXPECT_EQ(test::ReadFileBytes(library), before);

  ASSERT_TRUE(SaveBmpFile(dir.File("edge.bmp"), Picture(2048, 1, 0)));
  const RunResult taken = RunWil(dir, {"import", library, "1", dir.File("edge.bmp")});
  EXPECT_EQ(taken.ExitCode, 0) << taken.Err;
}

// Merging a library into itself says so, rather than that it cannot be opened.
TEST(VorlWilMerge, IntoItselfSaysItIsTheSameLibrary) {
  TempDir dir;
  const std::string library = test::WriteTestLibrary(dir.File("lib.wil"), 1, Records());
  const Bytes before = test::ReadFileBytes(library);
  const RunResult result = RunWil(dir, {"merge", library, library});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Err.find("The selected library is the open library itself; a library cannot be "
                            "merged into itself.\n"),
            std::string::npos)
      << result.Err;
  EXPECT_EQ(test::ReadFileBytes(library), before);
}

// A library named as an index (Q.wix) is its own index file: merge and build say so, rather than
// that another program holds it (their own lock on it).
TEST(VorlWilMerge, ALibraryNamedAsItsOwnIndexSaysSo) {
  TempDir dir;
  const std::string library = test::WriteTestLibrary(dir.File("Q.wix"), 1, Records());
  // A valid library of the same type, so that the name of the first one is all the merge can
  // object to.
  const std::string other = test::WriteTestLibrary(dir.File("other.wil"), 1, Records());
  const Bytes before = test::ReadFileBytes(library);
  const std::string said = "The library " + library + " has the name of its own index file";
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"merge", library, other},
        std::vector<std::string>{"build", library, dir.File("tree"), "0", dir.File("n.wil"),
                                 dir.File("n.wix")}}) {
    SCOPED_TRACE(command[0]);
    const RunResult result = RunWil(dir, command);
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_TRUE(result.Err.starts_with(said)) << result.Err;
    EXPECT_EQ(test::ReadFileBytes(library), before);
  }
  EXPECT_FALSE(test::PathExists(dir.File("n.wil")));
}

TEST(VorlWilExportRange, WritesTheTreeOrRefusesTheRange) {
  TempDir dir;
  const std::string library = test::WriteTestLibrary(dir.File("lib.wil"), 2, Records());
  const std::string tree = dir.File("tree");
  // The third number is added to each image number to name its files: images 0, 1 and 2 with -1
  // become -1, 0 and 1. Zeros fill the name to six characters in front of the sign, hence
  // 0000-1.bmp. Image 1, the one placed at (-12, 7), lands under 000000.
  const RunResult result = RunWil(dir, {"export-range", library, "0", "2", "-1", tree});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Out, "Export Complete! 3 images written.\n");
  EXPECT_EQ(result.Err, "");  // no progress line when stderr is not a terminal
  for (const char* file : {"0/0000-1.bmp", "0/000000.bmp", "0/000001.bmp"}) {
    EXPECT_TRUE(test::PathExists(tree + "/" + file)) << file;
  }
  EXPECT_EQ(ReadText(tree + "/0/Placements/000000.txt"), "-12\r\n7");

  const RunResult outside = RunWil(dir, {"export-range", library, "1", "3", "0", dir.File("t2")});
  EXPECT_EQ(outside.ExitCode, 1);
  EXPECT_EQ(outside.Err, "The range 1 to 3 is not within the library's images 0 to 2.\n");
  EXPECT_FALSE(test::PathExists(dir.File("t2")));
}

TEST(VorlWilExchange, UsageErrors) {
  TempDir dir;
  // In order: no output path, a number in letters, an option that export takes but import does
  // not, no output folder, and a number with a fraction. No lib.wil is written, so the arguments
  // must be judged before the library is opened.
  const std::vector<std::vector<std::string>> wrong = {
      {"export", "lib.wil", "1"},
      {"export", "lib.wil", "one", "a.bmp"},
      {"import", "lib.wil", "1", "a.bmp", "--invert"},
      {"export-range", "lib.wil", "0", "2", "0"},
      {"export-range", "lib.wil", "0", "2.5", "0", "out"},
  };
  for (const std::vector<std::string>& args : wrong) {
    const RunResult result = RunWil(dir, args);
    EXPECT_EQ(result.ExitCode, 2) << args[0] << ' ' << args.size();
    EXPECT_NE(result.Err.find("Usage: vorl-wil " + args[0]), std::string::npos) << result.Err;
  }
}

}  // namespace
}  // namespace vorl
