/*
 * Tests the anim command of vorl-wil by running the built program on small libraries and on the
 * demo library. The GIF it writes is read back and composed into full pictures, which are compared
 * pixel by pixel with pictures worked out from the records or from the animation code. The printed
 * canvas and frame lines are checked as text and also tell the comparison where each frame
 * belongs. Other tests check exit codes, error texts and that failed runs leave files as they
 * were.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "animation/animation_frames.h"
#include "animation/gif_read_back.h"
#include "library/library_file.h"
#include "library/library_walk.h"
#include "library/palette.h"
#include "support/run_program.h"
#include "support/run_wil.h"
#include "support/test_library.h"

namespace vorl {
namespace {

using test::PatternRecord;
using test::RunResult;
using test::RunWil;
using test::TempDir;
using test::TestRecord;

// What the command prints: a canvas line, then one line for each frame. Positions are counted from
// the canvas's top-left corner, so they differ from those stored in the records.
struct Printed {
  int CanvasWidth = -1;
  int CanvasHeight = -1;
  std::vector<std::vector<int>> Frames;  // image, x, y
};

// Reading stops at the first thing that is not a number, so stray text after the frames goes
// unnoticed here. The tests compare the whole output separately.
Printed ParseOutput(const std::string& out) {
  Printed printed;
  std::istringstream lines(out);
  std::string word;
  lines >> word >> printed.CanvasWidth >> printed.CanvasHeight;
  EXPECT_EQ(word, "canvas");
  int image = 0, x = 0, y = 0;
  while (lines >> image >> x >> y) printed.Frames.push_back({image, x, y});
  return printed;
}

// Images: 0 is 3 × 2 at (-4, -9) holding index 0; 1 is an empty slot; 2 is 5 × 4 at (2, -6);
// 3 is 2 × 3 at (-1, 0).
std::vector<TestRecord> Records() {
  // The 1 × 1 record stands at (50, 50) so that counting it by mistake would show: the canvas
  // would become 55 × 60 instead of 11 × 12.
  std::vector<TestRecord> records = {PatternRecord(3, 2, 0, -4, -9), PatternRecord(1, 1, 7, 50, 50),
                                     PatternRecord(5, 4, 100, 2, -6),
                                     PatternRecord(2, 3, 200, -1, 0)};
  return records;
}

// Every frame, composed as a viewer shows it (and again on the loop's second pass), is exactly its
// record's picture at the printed place, flipped from the record's bottom-up rows, in the built-in
// palette's colours, index 0 showing nothing (shown as 255 with invert) and nothing around it.
void ExpectFramesAsPrinted(const test::ReadGif& gif, const Printed& printed,
                           const std::vector<TestRecord>& records, bool invert) {
  // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
  ASSERT_TRUE(gif.Ok);
  EXPECT_EQ(gif.Width, printed.CanvasWidth);
  EXPECT_EQ(gif.Height, printed.CanvasHeight);
  ASSERT_EQ(gif.Frames.size(), printed.Frames.size());
  const std::vector<test::ShownPicture> shown = test::ComposeGifFrames(gif, 2);
  for (size_t i = 0; i < shown.size(); ++i) {
    // The composed pictures cover two passes, so the frame number starts again: with three frames,
    // picture 4 is frame 1 of the second pass.
    const size_t f = i % gif.Frames.size();
    // The printed image number picks the record, which keeps the match right when empty slots are
    // left out. It must be a valid index into records.
    const TestRecord& record = records[static_cast<size_t>(printed.Frames[f][0])];
    test::ShownPicture expected(static_cast<size_t>(gif.Width) * gif.Height, 0);
    for (int y = 0; y < record.Height; ++y) {
      for (int x = 0; x < record.Width; ++x) {
        // Stored rows run from the bottom up: in a record of height 2, the top row shown is stored
        // row 1.
        const auto row = static_cast<size_t>(record.Height - 1 - y);
        uint8_t stored = record.Pixels[row * record.Width + static_cast<size_t>(x)];
        // Inverting has to come before the skip below, or a stored 0 would be left out instead of
        // being shown as 255.
        if (invert && stored == 0) stored = 255;
        if (stored == 0) continue;
        // Shown pixels are opaque, with 0xFF in the top byte; those no frame covers stay 0.
        const Rgb& colour = BuiltInPalette()[stored];
        expected[static_cast<size_t>(printed.Frames[f][2] + y) * gif.Width +
                 static_cast<size_t>(printed.Frames[f][1] + x)] =
            0xFF000000u | (colour.red << 16) | (colour.green << 8) | colour.blue;
      }
    }
    EXPECT_EQ(shown[i], expected) << "frame " << f << (i >= gif.Frames.size() ? ", looped" : "");
  }
  for (const test::ReadGifFrame& frame : gif.Frames) EXPECT_EQ(frame.Transparent, 0);
}

// Printed positions are the stored ones less the canvas corner (-4, -9): image 2 at (2, -6) prints
// as 6 and 3, image 3 at (-1, 0) as 3 and 9. The empty slot gets no line, and the images after it
// keep their numbers.
TEST(VorlWilAnim, FramesSitAtTheirPlacementsAsPrinted) {
  TempDir dir;
  const std::vector<TestRecord> records = Records();
  const std::string library = test::WriteTestLibrary(dir.File("lib.wil"), 2, records);
  const RunResult result =
      RunWil(dir, {"anim", library, "0", "3", dir.File("a.gif"), "--fps", "8"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  // The union spans x -4..7 and y -9..3: 11 × 12, its top-left at (-4, -9).
  EXPECT_EQ(result.Out, "canvas 11 12\n0\t0\t0\n2\t6\t3\n3\t3\t9\n");
  const test::ReadGif gif = test::ReadGifFile(dir.File("a.gif"));
  ExpectFramesAsPrinted(gif, ParseOutput(result.Out), records, false);
  for (const test::ReadGifFrame& frame : gif.Frames) EXPECT_EQ(frame.Delay, 12);  // 100/8 = 12.5
  // In a GIF, a loop count of 0 means repeating without end; no --loop was given here.
  EXPECT_EQ(gif.LoopCount, 0);
}

// Uses a type 1 library and the "--name=value" form of the options, where the test above has type
// 2 and a separate value. Without placements both frames start at the corner and the canvas is as
// large as the larger one, 5 × 4. Only image 0 holds a pixel of index 0, so it is the frame that
// shows whether --invert worked.
TEST(VorlWilAnim, OptionsPlaceInvertAndLoop) {
  TempDir dir;
  const std::vector<TestRecord> records = Records();
  const std::string library = test::WriteTestLibrary(dir.File("lib.wil"), 1, records);
  const RunResult result = RunWil(dir, {"anim", library, "0", "2", dir.File("b.gif"),
                                        "--no-placements", "--invert", "--loop=3", "--fps=60"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Out, "canvas 5 4\n0\t0\t0\n2\t0\t0\n");
  const test::ReadGif gif = test::ReadGifFile(dir.File("b.gif"));
  ExpectFramesAsPrinted(gif, ParseOutput(result.Out), records, true);
  EXPECT_EQ(gif.LoopCount, 2);  // played three times: two repeats after the first
  // 100 / 60 is about 1.67 hundredths of a second, and 2 is expected.
  EXPECT_EQ(gif.Frames.at(0).Delay, 2);
}

// Two kinds of failure are told apart by exit code: 2 with the usage text for a wrong command
// line, 1 with a reason for a well-formed command that cannot be carried out.
TEST(VorlWilAnim, WrongArgumentsAndFailuresWriteNothing) {
  TempDir dir;
  const std::string library = test::WriteTestLibrary(dir.File("lib.wil"), 2, Records());
  // The index file is there so that one case below can name it as the output, and so that its
  // bytes can be compared afterwards.
  test::WriteFileBytes(dir.File("lib.wix"), test::IndexBytes(2, Records()));
  const std::string out = dir.File("c.gif");
  // In order: no output file, a LAST that is no number, a frame rate just below and just above the
  // range, an option without its value, a negative loop count and an unknown option. The test
  // above covers 60, the highest rate allowed.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"anim", library, "0", "3"},
                                             {"anim", library, "0", "x", out},
                                             {"anim", library, "0", "3", out, "--fps", "0"},
                                             {"anim", library, "0", "3", out, "--fps", "61"},
                                             {"anim", library, "0", "3", out, "--fps"},
                                             {"anim", library, "0", "3", out, "--loop", "-1"},
                                             {"anim", library, "0", "3", out, "--speed", "2"}}) {
    const RunResult result = RunWil(dir, args);
    EXPECT_EQ(result.ExitCode, 2) << args.back();
    EXPECT_NE(result.Err.find("Usage: vorl-wil anim"), std::string::npos);
  }
  struct Failure {
    std::vector<std::string> Args;
    std::string Reason;
  };
  // Image 4 is one past the last, and the range 1 to 1 holds nothing but the empty slot. The last
  // two cases name the library itself and its index file as the output.
  for (const Failure& failure : std::vector<Failure>{
           {{"anim", library, "2", "1", out}, "comes before FIRST"},
           {{"anim", library, "0", "4", out}, "Image 4 is not in the library"},
           {{"anim", library, "1", "1", out}, "empty slots"},
           {{"anim", dir.File("none.wil"), "0", "1", out}, "Error opening"},
           {{"anim", library, "0", "3", dir.File("no/such/c.gif")}, "Cannot create file"},
           {{"anim", library, "0", "3", library},
            "Cannot create file " + library +
                ". It is the library being read; choose another output file."},
           {{"anim", library, "0", "3", dir.File("lib.wix")},
            "Cannot create file " + dir.File("lib.wix") +
                ". It is the index file of the library being read; choose another output file."}}) {
    const RunResult result = RunWil(dir, failure.Args);
    EXPECT_EQ(result.ExitCode, 1) << failure.Reason;
    EXPECT_NE(result.Err.find(failure.Reason), std::string::npos) << result.Err;
    // Nothing may be printed for a run that fails, not even the canvas line.
    EXPECT_TRUE(result.Out.empty());
  }
  // Checked after all the runs, so none of them may have left a GIF behind or changed the two
  // files it was told to write over.
  EXPECT_FALSE(test::PathExists(out));
  EXPECT_EQ(test::ReadFileBytes(library), test::LibraryBytes(2, Records()));
  EXPECT_EQ(test::ReadFileBytes(dir.File("lib.wix")), test::IndexBytes(2, Records()));
}

// The frames span x from -32768 to 32767 + 2048 = 34815, a width of 67583, while a GIF stores its
// size in 16 bits and ends at 65535. The error has to name --no-placements, and the last run shows
// that this option does help: both frames then share a 2048 × 1 canvas.
TEST(VorlWilAnim, FramesTooFarApartForAGifAreRefused) {
  TempDir dir;
  const std::string library = test::WriteTestLibrary(
      dir.File("lib.wil"), 2,
      {PatternRecord(2048, 1, 1, -32768, 0), PatternRecord(2048, 1, 1, 32767, 0)});
  const RunResult result = RunWil(dir, {"anim", library, "0", "1", dir.File("d.gif")});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Err.find("--no-placements"), std::string::npos) << result.Err;
  EXPECT_FALSE(test::PathExists(dir.File("d.gif")));
  EXPECT_EQ(RunWil(dir, {"anim", library, "0", "1", dir.File("d.gif"), "--no-placements"}).Out,
            "canvas 2048 1\n0\t0\t0\n1\t0\t0\n");
}

// On the demo library (the coin alone, and every image as one animation): every frame of the GIF,
// composed by its disposal, shows exactly the frame the animation core lays out; and the file is
// within 5 % of what gifsicle -O3 makes of it.
TEST(VorlWilAnim, DemoFramesShowExactlyAndTheFileIsAsSmallAsGifsicleMakesIt) {
  TempDir dir;
  const RunResult made =
      test::RunProgram(dir, VORL_MAKE_DEMO_PATH, {dir.File("demo.wil"), dir.File("demo.wix")});
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  // The shell exits with 0 only when it finds the command. Without it the frames are still checked
  // and just the size comparison is left out.
  const bool gifsicle = std::system("command -v gifsicle >/dev/null 2>&1") == 0;
  // Both rounds use the same output path, so the second also shows that an existing GIF can be
  // written over.
  for (const auto& [first, last] : {std::pair{34, 45}, std::pair{0, 54}}) {
    const std::string gifPath = dir.File("demo.gif");
    const RunResult result = RunWil(
        dir, {"anim", dir.File("demo.wil"), std::to_string(first), std::to_string(last), gifPath});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    // Opened after vorl-wil is done with it: a library is held by one program at a time.
    FileStream library;
    int type = 0;
    LibraryIndex index;
    ASSERT_TRUE(OpenLibraryStream(dir.File("demo.wil"), FileMode::Read, library, type).IsOk());
    ASSERT_TRUE(WalkLibrary(library, type, index).IsOk());
    // Ties the range 0 to 54 above to the demo: if its number of images changes, this fails until
    // the range is brought up to date.
    ASSERT_EQ(index.LastIndex, 54);  // every image of the demo
    const AnimationLayout layout = LayOutAnimation(index, first, last, true);
    AnimationPictures pictures;
    ASSERT_TRUE(LoadAnimationFrames(library, type, index, layout, false, pictures).IsOk());
    const test::ReadGif gif = test::ReadGifFile(gifPath);
    ASSERT_TRUE(gif.Ok);
    ASSERT_EQ(gif.Frames.size(), layout.Frames.size());
    // One pass is wanted here, because i is used directly as an index into the layout's frames.
    const std::vector<test::ShownPicture> shown = test::ComposeGifFrames(gif);
    for (size_t i = 0; i < shown.size(); ++i) {
      test::ShownPicture expected(static_cast<size_t>(gif.Width) * gif.Height, 0);
      const AnimationFrame& frame = layout.Frames[i];
      for (int y = 0; y < frame.Height; ++y) {
        for (int x = 0; x < frame.Width; ++x) {
          const uint8_t stored = pictures.Frames[i].Pixel(x, y);
          if (stored == 0) continue;
          const Rgb& c = BuiltInPalette()[stored];
          expected[static_cast<size_t>(frame.Y + y) * gif.Width + frame.X + x] =
              0xFF000000u | (c.red << 16) | (c.green << 8) | c.blue;
        }
      }
      // ASSERT stops at the first wrong frame, which avoids a flood of pixel dumps from the ones
      // after it.
      ASSERT_EQ(shown[i], expected) << "images " << first << "-" << last << ", frame " << i;
    }
    if (!gifsicle) continue;
    // The quotes keep a temporary folder with spaces in its path as one argument.
    const std::string command =
        "gifsicle -O3 '" + gifPath + "' -o '" + dir.File("optimised.gif") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const size_t ours = test::ReadFileBytes(gifPath).size();
    const size_t best = test::ReadFileBytes(dir.File("optimised.gif")).size();
    // With 1000 bytes from gifsicle, up to 1050 pass.
    EXPECT_LE(static_cast<double>(ours), 1.05 * static_cast<double>(best))
        << "images " << first << "-" << last << ": " << ours << " bytes against " << best;
  }
  // Skipping comes last, so that a machine without gifsicle still runs every frame check before
  // the test is reported as skipped.
  if (!gifsicle) GTEST_SKIP() << "gifsicle is not installed (scripts/setup.sh installs it)";
}

}  // namespace
}  // namespace vorl
