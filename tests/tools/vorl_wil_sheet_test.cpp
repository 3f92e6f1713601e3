// vorl-wil sheet: the PNG is read back by a decoder of our own (no PNG library) and every image
// drawn at 1:1 must be found, index for index, at the rectangle printed for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "library/library_file.h"
#include "library/library_walk.h"
#include "library/palette.h"
#include "library/record_loader.h"
#include "support/png_reader.h"
#include "support/run_program.h"
#include "support/run_wil.h"
#include "support/test_library.h"

namespace vorl {
namespace {

using test::IndexedPng;
using test::PatternRecord;
using test::RunResult;
using test::RunWil;
using test::TempDir;
using test::TestRecord;

struct Line {
  int Image = 0;
  int X = 0, Y = 0, Width = 0, Height = 0;
  double Scale = 0;
};

std::vector<Line> ParseLines(const std::string& out) {
  std::vector<Line> lines;
  std::istringstream in(out);
  std::string text;
  while (std::getline(in, text)) {
    Line line;
    std::istringstream fields(text);
    fields >> line.Image >> line.X >> line.Y >> line.Width >> line.Height >> line.Scale;
    EXPECT_FALSE(fields.fail()) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 5) << text;
    lines.push_back(line);
  }
  return lines;
}

// Checks every image of the printed atlas against the library: a 1:1 image's indexes (0 shown as
// 255 when inverted) at its rectangle, a shrunk one inside its cell, an empty slot 0 × 0.
void ExpectAtlasMatches(const std::string& libraryPath, const std::string& pngPath,
                        const std::vector<Line>& lines, int first, int cell, bool invert) {
  IndexedPng png;
  std::string error;
  ASSERT_TRUE(test::ReadIndexedPng(pngPath, png, error)) << error;
  ASSERT_EQ(png.Palette.size(), 256u);
  const Rgb& seven = BuiltInPalette()[7];
  EXPECT_EQ(png.Palette[7], (uint32_t{seven.red} << 16) | (seven.green << 8) | seven.blue);
  FileStream library;
  int type = 0;
  LibraryIndex index;
  ASSERT_TRUE(OpenLibraryStream(libraryPath, FileMode::Read, library, type).IsOk());
  ASSERT_TRUE(WalkLibrary(library, type, index).IsOk());
  int oneToOne = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    ASSERT_EQ(line.Image, first + static_cast<int>(i));
    Bitmap8 picture;
    ASSERT_TRUE(LoadRecordPicture(library, type, index, line.Image + 1, invert, picture))
        << line.Image;
    const bool empty = (picture.Width() == 1 && picture.Height() == 1) ||
                       (picture.Width() == 4 && picture.Height() == 1) || picture.Empty();
    if (empty) {
      EXPECT_EQ(line.Width, 0) << line.Image;
      EXPECT_EQ(line.Height, 0) << line.Image;
      continue;
    }
    ASSERT_LE(line.X + line.Width, png.Width);
    ASSERT_LE(line.Y + line.Height, png.Height);
    if (line.Scale != 1.0) {
      EXPECT_LT(line.Scale, 1.0);
      EXPECT_EQ(std::max(line.Width, line.Height), cell) << line.Image;
      continue;
    }
    ++oneToOne;
    ASSERT_EQ(line.Width, picture.Width()) << line.Image;
    ASSERT_EQ(line.Height, picture.Height()) << line.Image;
    for (int y = 0; y < picture.Height(); ++y) {
      for (int x = 0; x < picture.Width(); ++x) {
        ASSERT_EQ(png.At(line.X + x, line.Y + y), picture.Pixel(x, y))
            << "image " << line.Image << " at " << x << "," << y;
      }
    }
  }
  EXPECT_GT(oneToOne, 0);
}

TEST(VorlWilSheet, TheDemoLibrarysImagesAreFoundAtTheirPrintedRectangles) {
  TempDir dir;
  const RunResult made =
      test::RunProgram(dir, VORL_MAKE_DEMO_PATH, {dir.File("demo.wil"), dir.File("demo.wix")});
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  for (const bool invert : {false, true}) {
    std::vector<std::string> args = {"sheet", dir.File("demo.wil"), "0",
                                     "33",    dir.File("demo.png"), "--cell",
                                     "48",    "--columns",          "7"};
    if (invert) args.push_back("--invert");
    const RunResult result = RunWil(dir, args);
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Err, "");
    const std::vector<Line> lines = ParseLines(result.Out);
    ASSERT_EQ(lines.size(), 34u);
    ExpectAtlasMatches(dir.File("demo.wil"), dir.File("demo.png"), lines, 0, 48, invert);
  }
}

TEST(VorlWilSheet, ARangeDrawsItsOwnImagesWithEmptySlotsAndShrunkOnes) {
  TempDir dir;
  std::vector<TestRecord> records = {PatternRecord(3, 2, 0),    PatternRecord(1, 1),
                                     PatternRecord(200, 90, 4), PatternRecord(16, 16, 9),
                                     PatternRecord(4, 1),       PatternRecord(5, 7, 33)};
  const std::string library = test::WriteTestLibrary(dir.File("lib.wil"), 1, records);
  const RunResult result =
      RunWil(dir, {"sheet", library, "1", "5", dir.File("part.png"), "--cell=32"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  const std::vector<Line> lines = ParseLines(result.Out);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1].Width, 32);  // 200 × 90 in a 32-pixel cell
  EXPECT_EQ(lines[1].Height, 14);
  EXPECT_DOUBLE_EQ(lines[1].Scale, 0.16);
  ExpectAtlasMatches(library, dir.File("part.png"), lines, 1, 32, false);
  // Five images make a single row of five cells.
  IndexedPng png;
  std::string error;
  ASSERT_TRUE(test::ReadIndexedPng(dir.File("part.png"), png, error));
  EXPECT_EQ(png.Width, 4 + 5 * 36);
}

struct WrongCase {
  std::vector<std::string> Args;
  int Exit;
  std::string Reason;  // the first line of stderr
};

class VorlWilSheetRefuses : public ::testing::TestWithParam<WrongCase> {};

TEST_P(VorlWilSheetRefuses, WithTheReasonAndNoPictureLeft) {
  TempDir dir;
  test::WriteTestLibrary(dir.File("lib.wil"), 1, {PatternRecord(2, 2), PatternRecord(3, 3)});
  test::WriteFileBytes(dir.File("bare.wil"), test::Bytes(1080, 0));
  std::vector<std::string> args = {"sheet"};
  for (const std::string& arg : GetParam().Args) {
    args.push_back(arg.find('/') == 0 ? dir.Path() + arg : arg);
  }
  const RunResult result = RunWil(dir, args);
  EXPECT_EQ(result.ExitCode, GetParam().Exit);
  std::string reason = GetParam().Reason;
  if (const size_t at = reason.find("DIR"); at != std::string::npos) {
    reason.replace(at, 3, dir.Path());
  }
  EXPECT_EQ(result.Err.substr(0, result.Err.find('\n')), reason);
  EXPECT_EQ(result.Out, "");
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.png")));
  EXPECT_EQ(test::ReadFileBytes(dir.File("lib.wil")),
            test::LibraryBytes(1, {PatternRecord(2, 2), PatternRecord(3, 3)}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VorlWilSheetRefuses,
    ::testing::Values(
        WrongCase{{"/lib.wil", "0", "1"}, 2, "vorl-wil: sheet takes LIBRARY FIRST LAST OUT.png"},
        WrongCase{{"/lib.wil", "0", "x", "/out.png"},
                  2,
                  "vorl-wil: FIRST and LAST must be whole numbers, not 'x'"},
        WrongCase{{"/lib.wil", "1", "0", "/out.png"}, 2, "vorl-wil: LAST must not be below FIRST"},
        WrongCase{{"/lib.wil", "0", "1", "/out.png", "--cell", "8"},
                  2,
                  "vorl-wil: --cell must be a whole number from 16 to 2048, not '8'"},
        WrongCase{{"/lib.wil", "0", "1", "/out.png", "--columns"},
                  2,
                  "vorl-wil: --columns needs a number"},
        WrongCase{{"/lib.wil", "0", "1", "/out.png", "--rows", "2"},
                  2,
                  "vorl-wil: unknown option '--rows'"},
        WrongCase{{"/lib.wil", "0", "2", "/out.png"},
                  1,
                  "Image 2 is not in the library (images 0 to 1)."},
        WrongCase{{"/bare.wil", "0", "0", "/out.png"}, 1, "Error opening DIR/bare.wil"},
        WrongCase{{"/lib.wil", "0", "1", "/lib.wil"},
                  1,
                  "Cannot create file DIR/lib.wil. It is the library being read; choose another "
                  "output file."},
        WrongCase{{"/lib.wil", "0", "1", "/no/out.png"},
                  1,
                  "Cannot create file DIR/no/out.png. The folder does not exist."}));

// A sheet wider or higher than common viewers and graphics cards take is refused before anything
// is read or written, saying what to change; its twins at the limit are drawn.
TEST(VorlWilSheet, ASheetPastTheSideLimitIsRefusedSayingWhatToChange) {
  TempDir dir;
  const std::string library = test::WriteTestLibrary(
      dir.File("lib.wil"), 1, std::vector<TestRecord>(500, PatternRecord(2, 2)));
  struct Case {
    std::vector<std::string> Options;
    std::string Reason;  // empty: drawn
  };
  // A cell of 64 pitches 68 across and 80 down (its number under it); 32: 36 and 48.
  const Case cases[] = {
      {{"--cell", "64", "--columns", "241"},
       "The sheet would be 16392 x 244 pixels; common picture viewers and graphics cards take at "
       "most 16384 pixels a side. Use fewer columns or a smaller cell."},
      {{"--cell", "64", "--columns", "240"}, ""},
      {{"--cell", "32", "--columns", "1"},
       "The sheet would be 40 x 24004 pixels; common picture viewers and graphics cards take at "
       "most 16384 pixels a side. Use more columns, a smaller cell or a shorter range."},
      {{"--cell", "32", "--columns", "2"}, ""},
  };
  for (const Case& each : cases) {
    std::vector<std::string> args = {"sheet", library, "0", "499", dir.File("out.png")};
    args.insert(args.end(), each.Options.begin(), each.Options.end());
    const RunResult result = RunWil(dir, args);
    if (each.Reason.empty()) {
      EXPECT_EQ(result.ExitCode, 0) << result.Err;
      IndexedPng png;
      std::string error;
      ASSERT_TRUE(test::ReadIndexedPng(dir.File("out.png"), png, error)) << error;
      EXPECT_LE(png.Width, 16384);
      EXPECT_LE(png.Height, 16384);
      std::filesystem::remove(dir.File("out.png"));
    } else {
      EXPECT_EQ(result.ExitCode, 1);
      EXPECT_EQ(result.Err,
                "Cannot create file " + dir.File("out.png") + ". " + each.Reason + "\n");
      EXPECT_FALSE(std::filesystem::exists(dir.File("out.png")));
    }
  }
}

}  // namespace
}  // namespace vorl
