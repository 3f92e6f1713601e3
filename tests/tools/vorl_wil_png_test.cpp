// vorl-wil with PNG beside BMP: export and export-range --format png, import and build reading
// PNGs, and --map-colours for pictures saved in true colour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/export_tree_fixture.h"
#include "exchange/placement_file.h"
#include "library/palette.h"
#include "platform/png_codec.h"
#include "support/picture_tools.h"
#include "support/run_program.h"
#include "support/run_wil.h"
#include "support/test_library.h"

namespace vorl {
namespace {

using test::Bytes;
using test::PatternRecord;
using test::RunResult;
using test::RunWil;
using test::TempDir;
using test::TestRecord;

// Records of every kind a tree holds: odd widths, an empty slot, one without pixels, placements.
std::vector<TestRecord> Records() {
  // 32767 and -32768 are the ends of the signed 16-bit range. The 0 x 0 record has the placement
  // 5, -5, which must survive the round trip although there are no pixels to go with it.
  return {PatternRecord(37, 23, 7, -12, 7), PatternRecord(1, 1, 0), PatternRecord(0, 0, 0, 5, -5),
          PatternRecord(5, 3, 200, 32767, -32768), PatternRecord(64, 2, 9)};
}

TEST(VorlWilPng, ExportRangeAsPngThenBuildGivesBackTheLibraryByteForByte) {
  for (int type : {1, 2}) {
    SCOPED_TRACE(type);
    TempDir dir;
    const std::vector<TestRecord> records = Records();
    const std::string library = test::WriteTestLibrary(dir.File("lib.wil"), type, records);
    test::WriteFileBytes(dir.File("lib.wix"), test::IndexBytes(type, records));
    const std::string tree = dir.File("tree");

    // The third number is 0, so the files carry the images' own numbers and the build below can
    // read the same tree up to image 4.
    RunResult result =
        RunWil(dir, {"export-range", library, "0", "4", "0", tree, "--format", "png"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    // An empty result stands for a file that is not there: with --format png no bitmap may be
    // written beside the PNG.
    EXPECT_TRUE(test::ReadFileBytes(tree + "/0/000000.bmp").empty());
    const Bytes first = test::ReadFileBytes(tree + "/0/000000.png");
    // The test must stop here when the file is missing or short, since the next check reads its
    // first four bytes.
    ASSERT_GT(first.size(), 8u);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 4), (Bytes{0x89, 'P', 'N', 'G'}));
    EXPECT_EQ(test::ReadText(tree + "/0/Placements/000003.txt"), "32767\r\n-32768");

    // The exported library is also the build's source, and the result goes to a new path, so that
    // old and new can be compared whole.
    result = RunWil(dir, {"build", library, tree, "4", dir.File("new.wil"), dir.File("new.wix")});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Out, "Build Complete! 5 images built.\n");
    EXPECT_EQ(test::ReadFileBytes(dir.File("new.wil")), test::ReadFileBytes(library));
    EXPECT_EQ(test::ReadFileBytes(dir.File("new.wix")), test::ReadFileBytes(dir.File("lib.wix")));
  }
}

TEST(VorlWilPng, BuildTakesTheBmpWhereBothExistAndSaysSo) {
  TempDir dir;
  const std::vector<TestRecord> records = {PatternRecord(3, 2, 1), PatternRecord(4, 4, 50)};
  const std::string tree = dir.File("tree");
  for (int n = 0; n < 2; ++n) test::WriteTreeImage(tree, 0, n, records[n], "0\r\n0");
  // A PNG of other pixels beside the BMP of image 1, and a PNG alone for image 2.
  Bitmap8 other(4, 4);
  // This has the same 4 x 4 size as image 1, so a build that took the PNG would not fail on the
  // size; the wrong pixels would show in the bytes compared below.
  ASSERT_TRUE(SavePngFile(tree + "/0/000001.png", other));
  std::vector<TestRecord> built = records;
  // Image 2 gets no placement file, and the expected record keeps the placement PatternRecord
  // gives by default.
  built.push_back(PatternRecord(6, 1, 90));
  Bitmap8 alone = test::PictureOf(built[2]);
  // The picture is saved with the built-in palette, since one in true colour would be refused
  // without --map-colours.
  alone.SetPalette(BuiltInPalette());
  ASSERT_TRUE(SavePngFile(tree + "/0/000002.png", alone));
  const std::string source = test::WriteSourceFiles(dir, 1);

  const RunResult result =
      RunWil(dir, {"build", source, tree, "2", dir.File("new.wil"), dir.File("new.wix")});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Out, "Both 000001.bmp and 000001.png are in " + tree +
                            "/0: the build took 000001.bmp.\nBuild Complete! 3 images built.\n");
  EXPECT_EQ(test::ReadFileBytes(dir.File("new.wil")), test::LibraryBytes(1, built));
}

// A picture of the tree saved in true colour by an editor: refused as before, with the way out
// named; with --map-colours built, the count of inexact pixels printed.
TEST(VorlWilPng, TrueColourPicturesAreMappedOnlyWhenAsked) {
  TempDir dir;
  const std::vector<TestRecord> records = {PatternRecord(37, 23, 7, 3, 4), PatternRecord(2, 2, 9)};
  const std::string library = test::WriteTestLibrary(dir.File("lib.wil"), 2, records);
  test::WriteFileBytes(dir.File("lib.wix"), test::IndexBytes(2, records));
  const std::string tree = dir.File("tree");
  // The value can also be joined to the option with an equals sign and be written in capitals; the
  // .png path below depends on both.
  ASSERT_EQ(RunWil(dir, {"export-range", library, "0", "1", "0", tree, "--format=PNG"}).ExitCode,
            0);
  const std::string picture = tree + "/0/000000.png";
  // Five pixels of a colour the palette does not hold; the rest untouched.
  const test::RunResult painted = test::RunPillow(dir, R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGB')
for x in range(5): im.putpixel((x, 0), (1, 2, 3))
im.save(sys.argv[1])
)",
                                                  {picture});
  ASSERT_EQ(painted.ExitCode, 0) << painted.Err;

  const std::string newLibrary = dir.File("new.wil");
  const std::string newIndex = dir.File("new.wix");
  RunResult result = RunWil(dir, {"build", library, tree, "1", newLibrary, newIndex});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Err, "Incorrect Colour Depth!: " + picture +
                            "\nIts colours can be mapped to the library's palette: run the build "
                            "again with --map-colours.\nThe build did not finish, so no file was "
                            "written or replaced: " +
                            newLibrary + " and " + newIndex + " are as they were.\n");
  EXPECT_TRUE(test::ReadFileBytes(newLibrary).empty());

  // The count is printed twice, for the picture and for the whole build. Image 1 is still in
  // palette form, so just 1 picture is mapped.
  result = RunWil(dir, {"build", library, tree, "1", newLibrary, newIndex, "--map-colours"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Out, "Image 0: the colours of " + picture +
                            " were mapped to the palette; 5 pixels were not exact.\nColours "
                            "mapped to the palette in 1 picture; 5 pixels were not exact.\nBuild "
                            "Complete! 2 images built.\n");
  // Every pixel but the five repainted ones is the record's.
  const Bytes original = test::ReadFileBytes(library);
  const Bytes rebuilt = test::ReadFileBytes(newLibrary);
  ASSERT_EQ(rebuilt.size(), original.size());
  // A pixel is one byte in the library, so five repainted pixels can change five bytes at most.
  // Fewer may differ, because a pixel can be mapped to the value it had before.
  int differing = 0;
  for (size_t i = 0; i < original.size(); ++i) differing += original[i] != rebuilt[i] ? 1 : 0;
  EXPECT_GE(differing, 1);
  EXPECT_LE(differing, 5);

  // The same picture imported into the library.
  result = RunWil(dir, {"import", library, "0", picture, "--no-undo"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Err,
            "Incorrect Colour Depth!\nIts colours can be mapped to the library's palette: run the "
            "import again with --map-colours.\n");
  EXPECT_EQ(test::ReadFileBytes(library), original);
  result = RunWil(dir, {"import", library, "0", picture, "--map-colours", "--no-undo"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Out,
            "Colours mapped to the palette: 5 pixels were not exact.\nPlacement X : 3\n"
            "Placement Y : 4\n");
  // Importing image 0 must give the same bytes as the rebuild did: image 1 is the same in both,
  // and the placement 3, 4 is read from the Placements folder beside the picture.
  EXPECT_EQ(test::ReadFileBytes(library), rebuilt);
}

TEST(VorlWilPng, AHostilePngInTheTreeStopsTheBuildNamingIt) {
  TempDir dir;
  const std::string tree = dir.File("tree");
  // Image 0 is a readable bitmap, so the error has to name image 1.
  test::WriteTreeImage(tree, 0, 0, PatternRecord(3, 2, 1));
  // The signature and a header that claims a picture of 2^31 - 1 pixels a side, then nothing.
  const Bytes hostile = {0x89, 'P',  'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0,    0,    0,
                         13,   'I',  'H', 'D', 'R',  0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF,
                         0xFF, 0xFF, 8,   3,   0,    0,    0,    0,    0,    0,    0};
  // These 33 bytes are 8 of signature, 4 of length (13), the name IHDR, 13 of fields and 4 of
  // checksum. Each side is 7F FF FF FF, which is 2147483647. The fields say 8 bits and palette
  // colour, so the colour depth is not what gets the picture refused.
  test::WriteFileBytes(tree + "/0/000001.png", hostile);
  const std::string source = test::WriteSourceFiles(dir, 1);
  const RunResult result =
      RunWil(dir, {"build", source, tree, "1", dir.File("new.wil"), dir.File("new.wix")});
  EXPECT_EQ(result.ExitCode, 1);
  // Only the start is compared, up to the opening bracket, so the wording of the detail inside is
  // left open.
  EXPECT_EQ(
      result.Err.rfind("Error loading " + tree +
                           "/0/000001.png\n\nPNG picture is not valid: " + tree + "/0/000001.png (",
                       0),
      0u)
      << result.Err;
  // Nothing was at this path before the run, so an empty read means that the failed build left no
  // library.
  EXPECT_TRUE(test::ReadFileBytes(dir.File("new.wil")).empty());
}

TEST(VorlWilPng, FormatMustBeBmpOrPng) {
  TempDir dir;
  // The first command gives a value that is neither format, and the second ends right after the
  // option, without a value. Both count as wrong usage, hence exit code 2.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export", "lib.wil", "0", "out.png", "--format", "gif"},
        std::vector<std::string>{"export-range", "lib.wil", "0", "1", "0", "out", "--format"}}) {
    const RunResult result = RunWil(dir, args);
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_NE(result.Err.find("--format"), std::string::npos) << result.Err;
  }
}

}  // namespace
}  // namespace vorl
