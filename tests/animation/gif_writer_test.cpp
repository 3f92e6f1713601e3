/*
 * Checks the plain GIF writer by reading its output back with giflib and by counting what is left
 * in a temporary folder. A writer is used in the order Open, AddFrame for each picture, then
 * Finish, and the file is read back only after Finish. The tests cover indexes, placement and
 * timing, the mapping from plays to the loop extension, and refusals and failures. A failed or
 * abandoned writer must leave neither a partial file nor a changed older one.
 */
#include "platform/gif_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "animation/gif_read_back.h"
#include "library/palette.h"
#include "platform/file_faults.h"
#include "support/temp_dir.h"

namespace vorl {
namespace {

// Each step right adds 1 and each step down adds 3, so shifted or swapped rows show up. Values
// wrap at 256: with seed 250, the pixel at x = 0, y = 2 is 256 and becomes index 0.
Bitmap8 Picture(int width, int height, uint8_t seed) {
  Bitmap8 picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.SetPixel(x, y, static_cast<uint8_t>(seed + 3 * y + x));
  }
  return picture;
}

// Counts folders as well as files, and a leftover temporary file under whatever name would count
// too.
int FilesIn(const std::string& folder) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

TEST(GifAnimationWriter, FramesKeepTheirIndexesPlaceAndTiming) {
  test::TempDir dir;
  const std::string path = dir.File("a.gif");
  Bitmap8 first = Picture(3, 2, 0);  // holds index 0, the transparent one
  Bitmap8 second = Picture(4, 4, 250);
  GifAnimationWriter writer;
  ASSERT_TRUE(writer.Open(path, 10, 8, BuiltInPalette(), 0));
  ASSERT_TRUE(writer.AddFrame(first, 1, 1, 12));
  // This 4 x 4 picture ends exactly at the canvas edges, 6 + 4 = 10 and 4 + 4 = 8, and must still
  // be accepted.
  ASSERT_TRUE(writer.AddFrame(second, 6, 4, 12));
  ASSERT_TRUE(writer.Finish());

  const test::ReadGif gif = test::ReadGifFile(path);
  ASSERT_TRUE(gif.Ok);
  EXPECT_EQ(gif.Width, 10);
  EXPECT_EQ(gif.Height, 8);
  ASSERT_EQ(gif.GlobalColours.size(), 768u);
  for (size_t i = 0; i < 256; ++i) {
    const Rgb& colour = BuiltInPalette()[i];
    EXPECT_EQ(gif.GlobalColours[3 * i], colour.red);
    EXPECT_EQ(gif.GlobalColours[3 * i + 1], colour.green);
    EXPECT_EQ(gif.GlobalColours[3 * i + 2], colour.blue);
  }
  EXPECT_EQ(gif.LoopCount, 0);
  ASSERT_EQ(gif.Frames.size(), 2u);
  const Bitmap8* pictures[] = {&first, &second};
  const int places[][2] = {{1, 1}, {6, 4}};
  for (size_t i = 0; i < 2; ++i) {
    const test::ReadGifFrame& frame = gif.Frames[i];
    EXPECT_EQ(frame.Left, places[i][0]);
    EXPECT_EQ(frame.Top, places[i][1]);
    ASSERT_EQ(frame.Width, pictures[i]->Width());
    ASSERT_EQ(frame.Height, pictures[i]->Height());
    for (int y = 0; y < frame.Height; ++y) {
      for (int x = 0; x < frame.Width; ++x) {
        EXPECT_EQ(frame.At(x, y), pictures[i]->Pixel(x, y)) << i << ": " << x << ", " << y;
      }
    }
    EXPECT_EQ(frame.Delay, 12);
    // Clearing each frame's rectangle after it is shown keeps it from showing through the
    // transparent pixels of the next.
    EXPECT_EQ(frame.Disposal, DISPOSE_BACKGROUND);
    EXPECT_EQ(frame.Transparent, 0);
  }
}

TEST(GifAnimationWriter, PlaysBecomeTheLoopExtension) {
  test::TempDir dir;
  // Pairs of plays asked for and repeat count read back. The file stores repeats after the first
  // play, so 2 plays give 1; a single play writes no extension (-1), and 0 stays 0, for ever. The
  // count has 16 bits, so 65536 plays is the most that fits.
  const int cases[][2] = {{0, 0}, {1, -1}, {2, 1}, {65536, 65535}};
  for (const auto& c : cases) {
    GifAnimationWriter writer;
    ASSERT_TRUE(writer.Open(dir.File("p.gif"), 2, 2, BuiltInPalette(), c[0]));
    ASSERT_TRUE(writer.AddFrame(Picture(2, 2, 1), 0, 0, 10));
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(test::ReadGifFile(dir.File("p.gif")).LoopCount, c[1]) << c[0] << " plays";
  }
  GifAnimationWriter writer;
  EXPECT_EQ(writer.Open(dir.File("q.gif"), 2, 2, BuiltInPalette(), 65537).Code(),
            StatusCode::Refused);
}

TEST(GifAnimationWriter, RefusalsAndFailuresLeaveNothingBehind) {
  test::TempDir dir;
  const std::string path = dir.File("a.gif");
  {
    GifAnimationWriter writer;
    // GIF stores the canvas sides in 16 bits, so 65535 is the largest width it can hold.
    EXPECT_EQ(writer.Open(path, 65536, 2, BuiltInPalette(), 0).Code(), StatusCode::TooLarge);
  }
  {
    GifAnimationWriter writer;
    ASSERT_TRUE(writer.Open(path, 4, 4, BuiltInPalette(), 0));
    // 2 + 3 = 5 passes the right edge of the 4 pixel canvas. The refused picture does not count as
    // a frame, which the Finish below relies on.
    EXPECT_EQ(writer.AddFrame(Picture(3, 3, 1), 2, 0, 10).Code(), StatusCode::Refused);
    EXPECT_EQ(writer.Finish().Code(), StatusCode::Refused);  // no frame was added
  }
  {
    GifAnimationWriter writer;  // given up half-way: destroyed without Finish
    ASSERT_TRUE(writer.Open(path, 4, 4, BuiltInPalette(), 0));
    ASSERT_TRUE(writer.AddFrame(Picture(3, 3, 1), 0, 0, 10));
  }
  // The writers above have gone out of scope by now, so their destructors have already cleaned up.
  EXPECT_EQ(FilesIn(dir.Path()), 0);

  const Status missing =
      GifAnimationWriter().Open(dir.File("no/such/a.gif"), 4, 4, BuiltInPalette(), 0);
  EXPECT_EQ(missing.Code(), StatusCode::CreateFailed);
  EXPECT_NE(missing.Message().find(dir.File("no/such/a.gif")), std::string::npos);
  std::filesystem::create_directory(dir.File("folder.gif"));
  EXPECT_EQ(GifAnimationWriter().Open(dir.File("folder.gif"), 4, 4, BuiltInPalette(), 0).Code(),
            StatusCode::CreateFailed);

  // A write that fails keeps the file that was there and names the file, not a temporary one.
  test::WriteFileBytes(path, {'o', 'l', 'd'});
  GifAnimationWriter writer;
  ASSERT_TRUE(writer.Open(path, 64, 64, BuiltInPalette(), 0));
  // Armed only after Open has succeeded, so the fault strikes while frame data is written.
  FileFaults::Arm(FileOp::Write, 1);
  Status status = writer.AddFrame(Picture(64, 64, 1), 0, 0, 10);
  // The failure may surface in either call, so Finish runs only if AddFrame reported success, and
  // the first error is kept.
  if (status) status = writer.Finish();
  FileFaults::Disarm();
  EXPECT_EQ(status.Code(), StatusCode::WriteFailed);
  // rfind with position 0 matches only at the start, so the message must begin with this text and
  // the requested path.
  EXPECT_EQ(status.Message().rfind("Cannot write to file " + path + ". ", 0), 0u)
      << status.Message();
  EXPECT_EQ(test::ReadFileBytes(path), (test::Bytes{'o', 'l', 'd'}));
  // The writer is still alive here, so its temporary file must be removed when the failure is
  // reported, not just on destruction.
  EXPECT_EQ(FilesIn(dir.Path()), 2);  // the old file and the folder
}

}  // namespace
}  // namespace vorl
