#include "platform/compact_gif_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "animation/gif_read_back.h"
#include "library/palette.h"
#include "support/temp_dir.h"

namespace vorl {
namespace {

struct Placed {
  Bitmap8 Picture;
  int X = 0;
  int Y = 0;
};

// A width × height picture of seeded random indexes from colours, with holes of index 0 where
// hole(x, y) says.
Bitmap8 Sprite(int width, int height, std::vector<uint8_t> colours, uint32_t seed,
               const std::function<bool(int, int)>& hole = nullptr) {
  std::mt19937 random(seed);
  Bitmap8 picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool empty = hole && hole(x, y);
      picture.SetPixel(x, y, empty ? 0 : colours[random() % colours.size()]);
    }
  }
  return picture;
}

// A coin turning on the spot: as wide as 12, 8, 2, 8, 12 pixels, centred, with a ring of index 0
// around its middle.
std::vector<Placed> TurningCoin() {
  std::vector<Placed> frames;
  for (int width : {12, 8, 2, 8, 12}) {
    const auto ring = [width](int x, int y) {
      return (x - width / 2) * (x - width / 2) + (y - 6) * (y - 6) < 4;
    };
    frames.push_back({Sprite(width, 12, {40, 41, 42}, 7, ring), (12 - width) / 2, 0});
  }
  return frames;
}

// A sprite walking right by 3 pixels a frame, its feet changing, on a wide canvas.
std::vector<Placed> Walking() {
  std::vector<Placed> frames;
  for (int step = 0; step < 6; ++step) {
    Bitmap8 body = Sprite(10, 16, {100, 101, 102, 103, 104}, 11);
    const Bitmap8 feet = Sprite(10, 4, {100, 0, 200}, 20 + step % 2);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 10; ++x) body.SetPixel(x, 12 + y, feet.Pixel(x, y));
    }
    frames.push_back({body, 3 * step, 2});
  }
  return frames;
}

// The built-in palette with index 21 showing the colour of index 20.
Palette256 PaletteWithATwin() {
  Palette256 palette = BuiltInPalette();
  palette[21] = palette[20];
  return palette;
}

std::vector<Placed> Cases(const std::string& name) {
  if (name == "coin turning on the spot") return TurningCoin();
  if (name == "one colour at two indexes") {
    return {{Sprite(6, 6, {20, 22}, 1), 0, 0}, {Sprite(6, 6, {21, 22}, 1), 0, 0}};
  }
  if (name == "sprite walking with changing feet") return Walking();
  if (name == "the same picture three times") {
    const Bitmap8 still = Sprite(9, 7, {1, 2, 3}, 5);
    return {{still, 2, 2}, {still, 2, 2}, {still, 2, 2}};
  }
  if (name == "pictures far apart, then one over both") {
    return {{Sprite(4, 4, {9, 10}, 1), 0, 0},
            {Sprite(4, 4, {11, 12}, 2), 36, 20},
            {Sprite(40, 24, {9, 12, 13}, 3), 0, 0}};
  }
  if (name == "holes opening and closing") {
    std::vector<Placed> frames;
    for (int radius : {0, 3, 6, 3, 0}) {
      const auto hole = [radius](int x, int y) {
        return (x - 8) * (x - 8) + (y - 8) * (y - 8) < radius * radius;
      };
      frames.push_back({Sprite(16, 16, {70, 71}, 9, hole), 0, 0});
    }
    return frames;
  }
  if (name == "nothing transparent, as with invert") {
    return {{Sprite(8, 8, {255, 5}, 1), 0, 0}, {Sprite(6, 6, {255, 6}, 2), 1, 1}};
  }
  if (name == "a picture of only index 0 between others") {
    return {{Sprite(5, 5, {30}, 1), 0, 0}, {Bitmap8(5, 5), 0, 0}, {Sprite(5, 5, {31}, 2), 0, 0}};
  }
  if (name == "large noisy pictures") {
    // Codes reach 12 bits and the LZW table fills up and starts again, several times a frame.
    std::vector<uint8_t> many;
    for (int index = 1; index <= 150; ++index) many.push_back(static_cast<uint8_t>(index));
    const auto holes = [](int x, int y) { return (x / 7 + y / 5) % 4 == 0; };
    return {{Sprite(260, 190, many, 3), 0, 0},
            {Sprite(230, 170, many, 4, holes), 20, 10},
            {Sprite(200, 150, {1, 2, 3}, 5, holes), 5, 30}};
  }
  return {};
}

class CompactGifWriterShows : public ::testing::TestWithParam<const char*> {};

// Whatever the writer cuts away, a viewer composing the frames by their disposals shows each
// picture exactly, on the first pass and when it loops back to the first frame.
TEST_P(CompactGifWriterShows, EveryPictureExactlyAlsoWhenLooping) {
  const std::vector<Placed> frames = Cases(GetParam());
  ASSERT_FALSE(frames.empty());
  int width = 0;
  int height = 0;
  std::array<bool, 256> used{};
  for (const Placed& frame : frames) {
    width = std::max(width, frame.X + frame.Picture.Width());
    height = std::max(height, frame.Y + frame.Picture.Height());
    for (int y = 0; y < frame.Picture.Height(); ++y) {
      for (int x = 0; x < frame.Picture.Width(); ++x) used[frame.Picture.Pixel(x, y)] = true;
    }
  }
  const Palette256 palette = GetParam() == std::string("one colour at two indexes")
                                 ? PaletteWithATwin()
                                 : BuiltInPalette();
  test::TempDir dir;
  CompactGifWriter writer;
  ASSERT_TRUE(writer.Open(dir.File("a.gif"), width, height, palette, used, 0));
  for (const Placed& frame : frames) {
    ASSERT_TRUE(writer.AddFrame(frame.Picture, frame.X, frame.Y, 7));
  }
  ASSERT_TRUE(writer.Finish());

  const test::ReadGif gif = test::ReadGifFile(dir.File("a.gif"));
  ASSERT_TRUE(gif.Ok);
  ASSERT_EQ(gif.Frames.size(), frames.size());
  const std::vector<test::ShownPicture> shown = test::ComposeGifFrames(gif, 2);
  for (size_t i = 0; i < shown.size(); ++i) {
    const Placed& frame = frames[i % frames.size()];
    test::ShownPicture expected(static_cast<size_t>(width) * height, 0);
    for (int y = 0; y < frame.Picture.Height(); ++y) {
      for (int x = 0; x < frame.Picture.Width(); ++x) {
        const uint8_t index = frame.Picture.Pixel(x, y);
        if (index == 0) continue;
        const Rgb& c = palette[index];
        expected[static_cast<size_t>(frame.Y + y) * width + frame.X + x] =
            0xFF000000u | (c.red << 16) | (c.green << 8) | c.blue;
      }
    }
    ASSERT_EQ(shown[i], expected) << "frame " << i % frames.size()
                                  << (i >= frames.size() ? " looped" : "");
  }
  for (const test::ReadGifFrame& frame : gif.Frames) {
    EXPECT_EQ(frame.Delay, 7);
    EXPECT_EQ(frame.Transparent, 0);
  }
  // The table holds the transparent entry and each colour used once, rounded up to a power of two.
  std::vector<Rgb> distinct;
  for (size_t index = 1; index < 256; ++index) {
    if (used[index] &&
        std::find(distinct.begin(), distinct.end(), palette[index]) == distinct.end()) {
      distinct.push_back(palette[index]);
    }
  }
  const int colours = 1 + static_cast<int>(distinct.size());
  EXPECT_EQ(gif.GlobalColours.size(), 3u * static_cast<size_t>(GifTableSize(colours)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompactGifWriterShows,
    ::testing::Values("coin turning on the spot", "one colour at two indexes",
                      "sprite walking with changing feet", "the same picture three times",
                      "pictures far apart, then one over both", "holes opening and closing",
                      "nothing transparent, as with invert",
                      "a picture of only index 0 between others", "large noisy pictures"));

test::ReadGif WriteAndReadBack(const std::vector<Placed>& frames, int width, int height) {
  std::array<bool, 256> used{};
  used.fill(true);
  test::TempDir dir;
  CompactGifWriter writer;
  EXPECT_TRUE(writer.Open(dir.File("a.gif"), width, height, BuiltInPalette(), used, 0));
  for (const Placed& frame : frames) {
    EXPECT_TRUE(writer.AddFrame(frame.Picture, frame.X, frame.Y, 1));
  }
  EXPECT_TRUE(writer.Finish());
  return test::ReadGifFile(dir.File("a.gif"));
}

// Each frame is cut to what changes: a still picture repeated costs one pixel a frame (the last
// one covers the picture, to clear it for a viewer looping back), and a walking sprite is redrawn
// from where it was to where it is, never over the whole canvas.
TEST(CompactGifWriter, FramesAreCutToWhatChanges) {
  const test::ReadGif still = WriteAndReadBack(Cases("the same picture three times"), 11, 9);
  ASSERT_EQ(still.Frames.size(), 3u);
  EXPECT_EQ(still.Frames[0].Width * still.Frames[0].Height, 9 * 7);
  EXPECT_EQ(still.Frames[0].Disposal, 1);
  EXPECT_EQ(still.Frames[1].Width * still.Frames[1].Height, 1);
  EXPECT_EQ(still.Frames[1].Disposal, 1);
  EXPECT_EQ(still.Frames[2].Width * still.Frames[2].Height, 9 * 7);
  EXPECT_EQ(still.Frames[2].Disposal, 2);

  const std::vector<Placed> walking = Walking();
  const test::ReadGif walked = WriteAndReadBack(walking, 100, 40);
  ASSERT_EQ(walked.Frames.size(), walking.size());
  for (size_t i = 1; i < walking.size(); ++i) {
    const test::ReadGifFrame& frame = walked.Frames[i];
    EXPECT_GE(frame.Left, walking[i - 1].X) << i;
    EXPECT_LE(frame.Left + frame.Width, walking[i].X + 10) << i;
    EXPECT_GE(frame.Top, 2) << i;
    EXPECT_LE(frame.Top + frame.Height, 18) << i;
  }
}

TEST(CompactGifWriter, RefusesWhatItCannotShowAndLeavesNothing) {
  test::TempDir dir;
  std::array<bool, 256> used{};
  used[5] = true;
  {
    CompactGifWriter writer;
    ASSERT_TRUE(writer.Open(dir.File("a.gif"), 8, 8, BuiltInPalette(), used, 0));
    const Status outside = writer.AddFrame(Sprite(4, 4, {5}, 1), 6, 0, 10);
    EXPECT_EQ(outside.Code(), StatusCode::Refused);
    const Status unknown = writer.AddFrame(Sprite(4, 4, {6}, 1), 0, 0, 10);
    EXPECT_EQ(unknown.Code(), StatusCode::Refused);
    EXPECT_NE(unknown.Message().find("index 6"), std::string::npos) << unknown.Message();
    ASSERT_TRUE(writer.AddFrame(Sprite(4, 4, {5}, 1), 0, 0, 10));
  }  // given up before Finish
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// On a canvas too large to plan on, every frame is written whole at its place, still showing
// exactly its picture.
TEST(CompactGifWriter, AHugeCanvasGetsWholeFrames) {
  test::TempDir dir;
  std::array<bool, 256> used{};
  used[3] = used[4] = true;
  const int side = 4100;
  ASSERT_GT(int64_t{side} * side, CompactGifWriter::kMaxPlannedPixels);
  const Placed frames[] = {{Sprite(5, 3, {3, 4}, 1), 0, 0}, {Sprite(5, 3, {3, 4}, 1), 4000, 4090}};
  CompactGifWriter writer;
  ASSERT_TRUE(writer.Open(dir.File("h.gif"), side, side, BuiltInPalette(), used, 1));
  for (const Placed& frame : frames)
    ASSERT_TRUE(writer.AddFrame(frame.Picture, frame.X, frame.Y, 3));
  ASSERT_TRUE(writer.Finish());
  const test::ReadGif gif = test::ReadGifFile(dir.File("h.gif"));
  ASSERT_EQ(gif.Frames.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const test::ReadGifFrame& frame = gif.Frames[i];
    EXPECT_EQ(frame.Left, frames[i].X);
    EXPECT_EQ(frame.Top, frames[i].Y);
    EXPECT_EQ(frame.Disposal, 2);
    ASSERT_EQ(frame.Width, 5);
    ASSERT_EQ(frame.Height, 3);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        const Rgb& c = BuiltInPalette()[frames[i].Picture.Pixel(x, y)];
        const uint32_t colour = 0xFF000000u | (c.red << 16) | (c.green << 8) | c.blue;
        EXPECT_EQ(test::ShownColour(gif.GlobalColours, frame.At(x, y)), colour);
      }
    }
  }
}

}  // namespace
}  // namespace vorl
