/*
 * Checks how a range of library images becomes animation frames: which image sizes count, where
 * each frame lands on the shared canvas, and what pixels are loaded. The layout tests build an
 * index in memory and need no file. The last test writes a small library and follows the full
 * path: open the stream, walk it to fill the index, lay out the range, then load the pictures.
 * Loading takes the same stream, type and index that the layout came from, so those steps must
 * keep that order.
 */
#include "animation/animation_frames.h"

#include <gtest/gtest.h>

#include <vector>

#include "library/library_file.h"
#include "library/library_walk.h"
#include "support/test_library.h"

namespace vorl {
namespace {

struct Slot {
  int Width;
  int Height;
  int X;
  int Y;
};

// An index of the given records (offsets made up; only their being non-zero matters here).
LibraryIndex IndexOf(const std::vector<Slot>& slots) {
  LibraryIndex index;
  for (size_t i = 0; i < slots.size(); ++i) {
    // Image i lives in slot i + 1 of the index arrays, so image 0 fills slot 1.
    const size_t s = i + 1;
    index.Offsets[s] = 1080 + 100 * static_cast<int64_t>(i);
    index.Widths[s] = slots[i].Width;
    index.Heights[s] = slots[i].Height;
    index.PlacementX[s] = static_cast<int16_t>(slots[i].X);
    index.PlacementY[s] = static_cast<int16_t>(slots[i].Y);
  }
  // The last image number counts from zero, so six slots give 5 and an empty list gives -1.
  index.LastIndex = static_cast<int32_t>(slots.size()) - 1;
  return index;
}

TEST(AnimationFrames, EmptySlotsAndOversizedRecordsAreNoFrames) {
  struct Case {
    int Width;
    int Height;
    bool Frame;
  };
  // Each side may reach 2048 but not 2049. A 4 x 1 record is no frame, although 2 x 1 and 4 x 2
  // are.
  for (const Case& c : {Case{1, 1, false}, Case{4, 1, false}, Case{0, 5, false}, Case{5, 0, false},
                        Case{2049, 3, false}, Case{3, 2049, false}, Case{2, 1, true},
                        Case{1, 2, true}, Case{4, 2, true}, Case{2048, 2048, true}}) {
    EXPECT_EQ(IsAnimationFrame(c.Width, c.Height), c.Frame) << c.Width << " x " << c.Height;
  }
}

TEST(AnimationFrames, PlacementsShareOneOriginAndTheCanvasIsTheirUnion) {
  const LibraryIndex index = IndexOf({{20, 20, -10, -20},
                                      {1, 1, 50, 50},  // empty slot: skipped, not in the union
                                      {10, 40, -5, -30},
                                      {4, 1, -100, 0},
                                      {4, 4, 0, 0},
                                      {0, 5, 90, 90}});
  // The three frames span x from -10 to 10 and y from -30 to 10, hence a 20 x 40 canvas with its
  // origin at (10, 30). The skipped records lie far out on purpose: counting the one at x = -100
  // would move the origin to 100.
  const AnimationLayout layout = LayOutAnimation(index, 0, 5, true);
  ASSERT_EQ(layout.Frames.size(), 3u);
  EXPECT_EQ(layout.CanvasWidth, 20);
  EXPECT_EQ(layout.CanvasHeight, 40);
  EXPECT_EQ(layout.OriginX, 10);
  EXPECT_EQ(layout.OriginY, 30);
  // Columns are image, x, y, width and height. Image 2 is placed at (-5, -30), and adding the
  // origin (10, 30) gives (5, 0).
  const int expected[3][5] = {{0, 0, 10, 20, 20}, {2, 5, 0, 10, 40}, {4, 10, 30, 4, 4}};
  for (size_t i = 0; i < 3; ++i) {
    const AnimationFrame& frame = layout.Frames[i];
    EXPECT_EQ(frame.Image, expected[i][0]);
    EXPECT_EQ(frame.X, expected[i][1]) << i;
    EXPECT_EQ(frame.Y, expected[i][2]) << i;
    EXPECT_EQ(frame.Width, expected[i][3]);
    EXPECT_EQ(frame.Height, expected[i][4]);
  }
  // The sum covers the frames' own areas at one byte a pixel, not three whole canvases.
  EXPECT_EQ(layout.PixelBytes(), 400 + 400 + 16);

  // Without placements every frame sits at the top-left of a canvas as large as the largest.
  const AnimationLayout plain = LayOutAnimation(index, 0, 5, false);
  ASSERT_EQ(plain.Frames.size(), 3u);
  // Width and height come from different frames here: 20 from image 0 and 40 from image 2.
  EXPECT_EQ(plain.CanvasWidth, 20);
  EXPECT_EQ(plain.CanvasHeight, 40);
  for (const AnimationFrame& frame : plain.Frames) {
    EXPECT_EQ(frame.X, 0);
    EXPECT_EQ(frame.Y, 0);
  }
}

TEST(AnimationFrames, RangesAreClampedToTheLibrary) {
  const LibraryIndex index = IndexOf({{2, 2, 0, 0}, {3, 3, 1, 1}, {4, 4, 2, 2}});
  EXPECT_EQ(LayOutAnimation(index, 1, 1, true).Frames.size(), 1u);
  // Both ends are pulled in, so -5 to 99 becomes 0 to 2.
  EXPECT_EQ(LayOutAnimation(index, -5, 99, true).Frames.size(), 3u);
  const AnimationLayout none = LayOutAnimation(index, 2, 1, true);
  EXPECT_TRUE(none.Frames.empty());
  EXPECT_EQ(none.CanvasWidth, 0);
}

TEST(AnimationFrames, FramesAreReadOnceWithTheirRowsAndInvert) {
  test::TempDir dir;
  // 3 × 2 pixels stored bottom row first: 1 2 3 is the bottom row.
  test::TestRecord record{3, 2, -1, -2, {1, 2, 3, 0, 5, 0}};
  const std::string path = test::WriteTestLibrary(
      dir.File("a.wil"), 2, {record, test::PatternRecord(1, 1), test::PatternRecord(2, 2, 7)});
  FileStream library;
  int type = 0;
  LibraryIndex index;
  ASSERT_TRUE(OpenLibraryStream(path, FileMode::Read, library, type));
  ASSERT_TRUE(WalkLibrary(library, type, index));
  const AnimationLayout layout = LayOutAnimation(index, 0, 2, true);
  // The 1 x 1 record in the middle is dropped, so the second loaded picture is image 2, not image
  // 1.
  ASSERT_EQ(layout.Frames.size(), 2u);

  for (bool invert : {false, true}) {
    AnimationPictures pictures;
    ASSERT_TRUE(LoadAnimationFrames(library, type, index, layout, invert, pictures));
    ASSERT_EQ(pictures.Frames.size(), 2u);
    const Bitmap8& first = pictures.Frames[0];
    ASSERT_EQ(first.Width(), 3);
    ASSERT_EQ(first.Height(), 2);
    // Invert turns index 0 into 255 and leaves the other indexes checked here (5, 1, 3 and 9) as
    // they are.
    const uint8_t zero = invert ? 255 : 0;
    EXPECT_EQ(first.Pixel(0, 0), zero);
    EXPECT_EQ(first.Pixel(1, 0), 5);
    EXPECT_EQ(first.Pixel(2, 0), zero);
    EXPECT_EQ(first.Pixel(0, 1), 1);
    EXPECT_EQ(first.Pixel(2, 1), 3);
    EXPECT_EQ(pictures.Frames[1].Pixel(0, 0), 9);  // (7 + 2) from the row stored second
  }
}

}  // namespace
}  // namespace vorl
