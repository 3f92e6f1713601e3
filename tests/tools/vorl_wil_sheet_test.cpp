// vorl-wil sheet: the PNG is read back by a decoder of our own (no PNG library) and every image
// drawn at 1:1 must be found, index for index, at the rectangle printed for it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "library/library_file.h"
#include "library/library_walk.h"
#include "library/palette.h"
#include "library/record_loader.h"
#include "platform/png_reader.h"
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

// One line printed by sheet: the image's number counted from 0, the left, top, width and height of
// its rectangle in the PNG, and the scale it was drawn at. An empty slot prints width and height
// 0.
struct Line {
  int Image = 0;
  int X = 0, Y = 0, Width = 0, Height = 0;
  double Scale = 0;
};

// Reads the six fields of each line. A malformed line fails the test through EXPECT but is still
// added, so that the line count the callers check stays right.
std::vector<Line> ParseLines(const std::string& out) {
  std::vector<Line> lines;
  std::istringstream in(out);
  std::string text;
  while (std::getline(in, text)) {
    Line line;
    std::istringstream fields(text);
    fields >> line.Image >> line.X >> line.Y >> line.Width >> line.Height >> line.Scale;
    EXPECT_FALSE(fields.fail()) << text;
    // Extraction skips any blanks, so the tabs are counted apart: six fields, five tabs.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 5) << text;
    lines.push_back(line);
  }
  return lines;
}

// Checks every image of the printed atlas against the library: a 1:1 image's indexes (0 shown as
// 255 when inverted) at its rectangle, a shrunk one inside its cell, an empty slot 0 × 0.
void ExpectAtlasMatches(const std::string& libraryPath, const std::string& pngPath,
                        const std::vector<Line>& lines, int first, int cell, bool invert) {
  // The ASSERT macros return from this function only, which is why it returns void; a caller
  // carries on after a fatal failure here.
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
    // Every image of the range has its line, in order and without gaps, empty slots included.
    ASSERT_EQ(line.Image, first + static_cast<int>(i));
    Bitmap8 picture;
    // The index counts its slots from 1, so image n is slot n + 1. Passing invert on gives a
    // picture with 0 already turned into 255, ready to compare with an inverted sheet.
    ASSERT_TRUE(LoadRecordPicture(library, type, index, line.Image + 1, invert, picture))
        << line.Image;
    // Pictures of 1 × 1 and 4 × 1 count as empty slots here although they hold pixels, so a test
    // record of either size gets no rectangle.
    const bool empty = (picture.Width() == 1 && picture.Height() == 1) ||
                       (picture.Width() == 4 && picture.Height() == 1) || picture.Empty();
    if (empty) {
      EXPECT_EQ(line.Width, 0) << line.Image;
      EXPECT_EQ(line.Height, 0) << line.Image;
      continue;
    }
    ASSERT_LE(line.X + line.Width, png.Width);
    ASSERT_LE(line.Y + line.Height, png.Height);
    // A shrunk image has no pixel-for-pixel counterpart, so only its size is checked: its longer
    // side must fill the cell, as 200 × 90 becomes 32 × 14 in a cell of 32.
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
  // Without this, a sheet of nothing but empty and shrunk images would pass with no pixel
  // compared.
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
  // Numbered 0 to 5. The range 1 to 5 leaves out image 0 and takes in two empty slots (1 × 1 and 4
  // × 1), one image too large for the cell and two that fit.
  std::vector<TestRecord> records = {PatternRecord(3, 2, 0),    PatternRecord(1, 1),
                                     PatternRecord(200, 90, 4), PatternRecord(16, 16, 9),
                                     PatternRecord(4, 1),       PatternRecord(5, 7, 33)};
  const std::string library = test::WriteTestLibrary(dir.File("lib.wil"), 1, records);
  // The option is given as --cell=32 here and as two arguments elsewhere; both forms must work.
  const RunResult result =
      RunWil(dir, {"sheet", library, "1", "5", dir.File("part.png"), "--cell=32"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  const std::vector<Line> lines = ParseLines(result.Out);
  ASSERT_EQ(lines.size(), 5u);
  // The range starts at 1, so lines[1] is image 2. Its scale is 32 / 200 = 0.16, and 90 × 0.16 =
  // 14.4 gives a height of 14.
  EXPECT_EQ(lines[1].Width, 32);  // 200 × 90 in a 32-pixel cell
  EXPECT_EQ(lines[1].Height, 14);
  EXPECT_DOUBLE_EQ(lines[1].Scale, 0.16);
  ExpectAtlasMatches(library, dir.File("part.png"), lines, 1, 32, false);
  // Five images make a single row of five cells.
  IndexedPng png;
  std::string error;
  ASSERT_TRUE(test::ReadIndexedPng(dir.File("part.png"), png, error));
  // A gap of 4 stands at the left edge and after each 32-pixel cell: 4 + 5 × 36 = 184.
  EXPECT_EQ(png.Width, 4 + 5 * 36);
}

// One frame of the JSON atlas. The pivot is a fraction of the picture's width and height, not a
// pixel count.
struct AtlasFrame {
  int Image = 0;
  int X = 0, Y = 0, Width = 0, Height = 0;
  double PivotX = 0, PivotY = 0;
};

// The frames of an atlas as vorl-wil writes it: one frame a line.
std::vector<AtlasFrame> ParseAtlasFrames(const std::string& json) {
  // \4 and \5 are back references: spriteSourceSize and sourceSize must repeat the w and h of the
  // frame. An entry written in another shape does not match and is passed over without an error,
  // so a caller has to check the number of frames. Static, so the expression is built only once.
  static const std::regex frame(
      R"re("(\d{6})": \{"frame": \{"x": (\d+), "y": (\d+), "w": (\d+), "h": (\d+)\}, )re"
      R"re("rotated": false, "trimmed": false, "spriteSourceSize": \{"x": 0, "y": 0, "w": \4, )re"
      R"re("h": \5\}, "sourceSize": \{"w": \4, "h": \5\}, "pivot": \{"x": ([-0-9.e]+), )re"
      R"re("y": ([-0-9.e]+)\}\})re");
  std::vector<AtlasFrame> frames;
  for (std::sregex_iterator at(json.begin(), json.end(), frame), end; at != end; ++at) {
    const std::smatch& m = *at;
    // Group 1 is the six-digit name; stoi reads it as decimal, so "000012" is image 12.
    frames.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]),
                      std::stoi(m[5]), std::stod(m[6]), std::stod(m[7])});
  }
  return frames;
}

// True when the shell finds the program. The name goes into the command as it is, so it must be a
// plain program name.
bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The atlas names every image with pixels at its printed rectangle, with the pivot its placement
// gives, and the PNG it names; the RGBA sheet shows exactly the indexed one's colours, index 0
// transparent.
TEST(VorlWilSheet, TheAtlasAndTheRgbaSheetDescribeAndShowTheIndexedOne) {
  TempDir dir;
  const RunResult made =
      test::RunProgram(dir, VORL_MAKE_DEMO_PATH, {dir.File("demo.wil"), dir.File("demo.wix")});
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  const RunResult indexed = RunWil(
      dir, {"sheet", dir.File("demo.wil"), "0", "54", dir.File("indexed.png"), "--cell", "48"});
  ASSERT_EQ(indexed.ExitCode, 0) << indexed.Err;
  // The atlas goes into a folder of its own so that the path it gives for the PNG has to be
  // relative to the atlas: ../sheet.png.
  std::filesystem::create_directory(dir.File("atlas"));
  const RunResult rgba =
      RunWil(dir, {"sheet", dir.File("demo.wil"), "0", "54", dir.File("sheet.png"), "--cell", "48",
                   "--rgba", "--json", dir.File("atlas/sheet.json")});
  ASSERT_EQ(rgba.ExitCode, 0) << rgba.Err;
  EXPECT_EQ(rgba.Out, indexed.Out);

  IndexedPng sheet;
  std::string error;
  ASSERT_TRUE(test::ReadIndexedPng(dir.File("indexed.png"), sheet, error)) << error;
  DecodedPicture colours;
  ASSERT_TRUE(LoadPngFile(dir.File("sheet.png"), colours));
  ASSERT_FALSE(colours.Indexed);
  ASSERT_EQ(colours.Width, sheet.Width);
  ASSERT_EQ(colours.Height, sheet.Height);
  for (int y = 0; y < sheet.Height; ++y) {
    for (int x = 0; x < sheet.Width; ++x) {
      const uint8_t* pixel =
          colours.Colours.Pixels.data() + 4 * (static_cast<size_t>(y) * sheet.Width + x);
      const uint8_t index = sheet.At(x, y);
      const uint32_t shown = index == 0 ? 0 : 0xFF000000u | sheet.Palette[index];
      // A pixel with alpha 0 counts as 0 whatever its colour bytes hold, since they do not show.
      const uint32_t read = pixel[3] == 0 ? 0
                                          : (uint32_t{pixel[3]} << 24) | (pixel[0] << 16) |
                                                (pixel[1] << 8) | pixel[2];
      ASSERT_EQ(read, shown) << x << ", " << y;
    }
  }

  const std::string json = test::ReadText(dir.File("atlas/sheet.json"));
  EXPECT_NE(json.find(R"("meta": {"app": "vorl-wil", )"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("image": "../sheet.png", "format": "RGBA8888", "size": {"w": )" +
                      std::to_string(sheet.Width) + R"(, "h": )" + std::to_string(sheet.Height) +
                      R"(}, "scale": "1"})"),
            std::string::npos)
      << json;
  const std::vector<AtlasFrame> frames = ParseAtlasFrames(json);
  FileStream library;
  int type = 0;
  LibraryIndex index;
  ASSERT_TRUE(OpenLibraryStream(dir.File("demo.wil"), FileMode::Read, library, type).IsOk());
  ASSERT_TRUE(WalkLibrary(library, type, index).IsOk());
  // Counts frames apart from lines, because an empty slot has a line but no frame.
  size_t next = 0;
  for (const Line& line : ParseLines(indexed.Out)) {
    if (line.Width == 0) continue;  // an empty slot has no frame
    ASSERT_LT(next, frames.size());
    const AtlasFrame& frame = frames[next++];
    EXPECT_EQ(frame.Image, line.Image);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::array{frame.X, frame.Y, frame.Width, frame.Height}),
              (std::array{line.X, line.Y, line.Width, line.Height}));
    // The pivot times the picture's side gives the placement back.
    const auto slot = static_cast<size_t>(line.Image) + 1;
    // The pivot is minus the placement divided by the side. The demo's image 0 is 64 wide with
    // placement X -32: pivot 0.5, and -0.5 × 64 = -32. Rounding takes up what the printed decimals
    // lose.
    EXPECT_EQ(std::lround(-frame.PivotX * index.Widths[slot]), index.PlacementX[slot]);
    EXPECT_EQ(std::lround(-frame.PivotY * index.Heights[slot]), index.PlacementY[slot]);
  }
  EXPECT_EQ(next, frames.size());
  // Two empty lists would agree as well, so a real number of frames is required.
  EXPECT_GT(frames.size(), 40u);
}

// The sheet's PNG is within 5 % of what optipng -o2 makes of the same file (for RGBA, kept RGBA:
// -nc -nb), on the demo library drawn as vorl-wil draws it by default.
TEST(VorlWilSheet, ThePngIsAsSmallAsOptipngMakesIt) {
  if (!HaveTool("optipng"))
    GTEST_SKIP() << "optipng is not installed (scripts/setup.sh installs it)";
  TempDir dir;
  const RunResult made =
      test::RunProgram(dir, VORL_MAKE_DEMO_PATH, {dir.File("demo.wil"), dir.File("demo.wix")});
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  for (const bool rgba : {false, true}) {
    std::vector<std::string> args = {"sheet", dir.File("demo.wil"), "0", "54",
                                     dir.File("sheet.png")};
    if (rgba) args.push_back("--rgba");
    ASSERT_EQ(RunWil(dir, args).ExitCode, 0);
    const test::Bytes ours = test::ReadFileBytes(dir.File("sheet.png"));
    // optipng rewrites its file in place, so it gets a copy.
    test::WriteFileBytes(dir.File("optimised.png"), ours);
    // -nc and -nb forbid changes of colour type and bit depth; otherwise optipng could turn the
    // RGBA sheet into a palette one, which is no fair measure.
    const std::string command = std::string("optipng -quiet -o2 ") + (rgba ? "-nc -nb " : "") +
                                "'" + dir.File("optimised.png") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const size_t best = test::ReadFileBytes(dir.File("optimised.png")).size();
    // One-sided: for a best of 10,000 bytes, 10,500 pass and so does anything smaller.
    EXPECT_LE(static_cast<double>(ours.size()), 1.05 * static_cast<double>(best))
        << (rgba ? "RGBA: " : "indexed: ") << ours.size() << " bytes against " << best;
  }
}

// One refused command line. The temporary folder is not known when the table is built, so an
// argument starting with / is taken as a path inside it, and DIR in the reason stands for it.
struct WrongCase {
  std::vector<std::string> Args;
  int Exit;
  std::string Reason;  // the first line of stderr
};

class VorlWilSheetRefuses : public ::testing::TestWithParam<WrongCase> {};

TEST_P(VorlWilSheetRefuses, WithTheReasonAndNoPictureLeft) {
  TempDir dir;
  test::WriteTestLibrary(dir.File("lib.wil"), 1, {PatternRecord(2, 2), PatternRecord(3, 3)});
  // The length of a type-1 header with no record after it.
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
  // Only the first line, because usage text may follow the reason.
  EXPECT_EQ(result.Err.substr(0, result.Err.find('\n')), reason);
  EXPECT_EQ(result.Out, "");
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.png")));
  // Counting the entries also catches a temporary or part-written file under another name than
  // out.png.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 4)
      << "lib.wil, bare.wil and the output files of the run only";
  EXPECT_EQ(test::ReadFileBytes(dir.File("lib.wil")),
            test::LibraryBytes(1, {PatternRecord(2, 2), PatternRecord(3, 3)}));
}

// In this table exit 2 goes with a reason that starts with "vorl-wil:" and exit 1 with one that
// does not, for example a missing image or folder. The library holds images 0 and 1, so LAST 2 is
// the first number past its end.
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
                  "Cannot create file DIR/no/out.png. The folder does not exist."},
        WrongCase{{"/lib.wil", "0", "1", "/out.png", "--rgba", "--invert"},
                  2,
                  "vorl-wil: --rgba makes index 0 transparent and --invert draws it as 255; give "
                  "one of them"},
        WrongCase{{"/lib.wil", "0", "1", "/out.png", "--json"},
                  2,
                  "vorl-wil: --json needs the atlas file to write"},
        WrongCase{{"/lib.wil", "0", "1", "/out.png", "--json", "/out.png"},
                  1,
                  "Cannot create file DIR/out.png. The atlas and the sheet cannot be one file."},
        WrongCase{{"/lib.wil", "0", "1", "/out.png", "--json", "/lib.wil"},
                  1,
                  "Cannot create file DIR/lib.wil. It is the library being read; choose another "
                  "output file."},
        // The PNG could be written, the atlas not: neither appears.
        WrongCase{{"/lib.wil", "0", "1", "/out.png", "--json", "/no/out.json"},
                  1,
                  "Cannot create file DIR/no/out.json. The folder does not exist."}));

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
       "most 16384 pixels a side. Use fewer --columns or a smaller --cell."},
      {{"--cell", "64", "--columns", "240"}, ""},
      {{"--cell", "32", "--columns", "1"},
       "The sheet would be 40 x 24004 pixels; common picture viewers and graphics cards take at "
       "most 16384 pixels a side. Use more --columns, a smaller --cell or a shorter range."},
      {{"--cell", "32", "--columns", "2"}, ""},
  };
  // The sides are 4 + columns × pitch across and 4 + rows × pitch down. 241 columns: 4 + 241 × 68
  // = 16392, too wide; 240 give 16324. One column: 4 + 500 × 48 = 24004, too high; two give 12004.
  // The advice differs with the side that is too long.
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
      // Removed so that the next refused case does not find the picture of this one.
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
