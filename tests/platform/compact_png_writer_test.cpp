#include "platform/compact_png_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/png_reader.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"
#include "support/test_pictures.h"

namespace vorl {
namespace {

using test::TempDir;

// A sprite-sheet-like picture: background 0, blocks of seeded random indexes (0 included), and a
// smooth gradient band, so that filters win on some rows and lose on others.
Bitmap8 SheetLike(int width, int height, unsigned seed) {
  Bitmap8 picture(width, height);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t index = 0;
      if ((x / 16 + y / 16) % 3 == 0) index = static_cast<uint8_t>(random() % 12);
      if (y % 40 > 30) index = static_cast<uint8_t>(x + y);
      picture.SetPixel(x, y, index);
    }
  }
  return picture;
}

PngRowSource RowsOf(const Bitmap8& picture) {
  return [&picture](int y, uint8_t* pixels) {
    std::memcpy(pixels, picture.ScanLine(y), static_cast<size_t>(picture.Width()));
    return Status::Ok();
  };
}

struct Size {
  int Width;
  int Height;
};

class CompactPngRoundTrip : public ::testing::TestWithParam<Size> {};

// Indexed: every index and all 256 palette entries come back as written, read by a decoder of our
// own. Colours: every pixel is its palette colour, opaque, and index 0 fully transparent, read by
// libpng. The sizes include one past the trial's megabyte, where the encoders race and one goes on
// alone, and one whose indexes are deflated as three blocks of a megabyte and a last one shorter
// than the 32 KiB window, so that its dictionary reaches back into the block before.
TEST_P(CompactPngRoundTrip, IndexesStayAndColoursShowThePaletteWithIndexZeroClear) {
  const auto [width, height] = GetParam();
  const Bitmap8 picture = SheetLike(width, height, static_cast<unsigned>(width * 31 + height));
  TempDir dir;
  ASSERT_TRUE(SaveCompactPng(dir.File("i.png"), width, height, test::DistinctPalette(),
                             PngPixels::Indexed, RowsOf(picture)));
  test::IndexedPng indexed;
  std::string error;
  ASSERT_TRUE(test::ReadIndexedPng(dir.File("i.png"), indexed, error)) << error;
  ASSERT_EQ(indexed.Width, width);
  ASSERT_EQ(indexed.Height, height);
  ASSERT_EQ(indexed.Palette.size(), 256u);
  for (size_t i = 0; i < 256; ++i) {
    const Rgb c = test::DistinctPalette()[i];
    EXPECT_EQ(indexed.Palette[i], (uint32_t{c.red} << 16) | (c.green << 8) | c.blue) << i;
  }
  // libpng, which checks every chunk and the stream's checksum, reads the same indexes.
  DecodedPicture byLibpng;
  ASSERT_TRUE(LoadPngFile(dir.File("i.png"), byLibpng));
  ASSERT_TRUE(byLibpng.Indexed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      ASSERT_EQ(indexed.At(x, y), picture.Pixel(x, y)) << x << ", " << y;
      ASSERT_EQ(byLibpng.Image.Pixel(x, y), picture.Pixel(x, y)) << x << ", " << y;
    }
  }

  ASSERT_TRUE(SaveCompactPng(dir.File("c.png"), width, height, test::DistinctPalette(),
                             PngPixels::Rgba, RowsOf(picture)));
  DecodedPicture colours;
  ASSERT_TRUE(LoadPngFile(dir.File("c.png"), colours));
  ASSERT_FALSE(colours.Indexed);
  ASSERT_EQ(colours.Width, width);
  ASSERT_EQ(colours.Height, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t index = picture.Pixel(x, y);
      const uint8_t* rgba =
          colours.Colours.Pixels.data() + 4 * (static_cast<size_t>(y) * width + x);
      if (index == 0) {
        ASSERT_EQ(rgba[3], 0) << x << ", " << y;
        continue;
      }
      const Rgb c = test::DistinctPalette()[index];
      ASSERT_EQ((std::array<uint8_t, 4>{rgba[0], rgba[1], rgba[2], rgba[3]}),
                (std::array<uint8_t, 4>{c.red, c.green, c.blue, 255}))
          << x << ", " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CompactPngRoundTrip,
                         ::testing::Values(Size{1, 1}, Size{37, 23}, Size{700, 500},
                                           Size{1500, 2100}));

TEST(CompactPng, AFailedRowOrSizeLeavesNoFileAndTheOldOneUnchanged) {
  TempDir dir;
  const std::string path = dir.File("p.png");
  test::WriteFileBytes(path, {'o', 'l', 'd'});
  for (const PngPixels pixels : {PngPixels::Indexed, PngPixels::Rgba}) {
    // Past the trial's megabyte, so that the chosen encoder already streams into the file.
    const Status stopped =
        SaveCompactPng(path, 1200, 1000, test::DistinctPalette(), pixels, [](int row, uint8_t* to) {
          std::memset(to, row % 7, 1200);
          return row < 900 ? Status::Ok() : Status(StatusCode::ReadFailed, "row failed");
        });
    EXPECT_EQ(stopped.Message(), "row failed");
    EXPECT_EQ(SaveCompactPng(path, 0, 5, test::DistinctPalette(), pixels, nullptr).Code(),
              StatusCode::TooLarge);
  }
  EXPECT_EQ(test::ReadFileBytes(path), (test::Bytes{'o', 'l', 'd'}));
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    ++files;
  }
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace vorl
