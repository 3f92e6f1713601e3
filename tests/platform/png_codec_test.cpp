/*
 * Writes 8-bit indexed pictures as PNG and checks them in two ways. Pictures of several sizes are
 * read back by a separate test decoder and compared index by index. Then the writer is made to
 * fail through a missing folder, injected file faults, a failing row and sizes out of range, and
 * the earlier file must survive with nothing left beside it.
 */
#include "platform/png_codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "platform/file_faults.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"
#include "support/test_pictures.h"

namespace vorl {
namespace {

using test::IndexedPng;
using test::TempDir;

// The cast keeps the low 8 bits of each number, so any palette index can occur. An equal seed
// gives an equal picture, which makes a failure repeatable.
Bitmap8 RandomPicture(int width, int height, unsigned seed) {
  Bitmap8 picture(width, height);
  picture.SetPalette(test::DistinctPalette());
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.SetPixel(x, y, static_cast<uint8_t>(random()));
  }
  return picture;
}

class PngRoundTrip : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(PngRoundTrip, AnotherDecoderReadsTheSameIndexesAndPalette) {
  const auto [width, height] = GetParam();
  TempDir dir;
  const Bitmap8 picture = RandomPicture(width, height, static_cast<unsigned>(width * 31 + height));
  ASSERT_TRUE(SavePngFile(dir.File("p.png"), picture).IsOk());
  IndexedPng read;
  std::string error;
  ASSERT_TRUE(test::ReadIndexedPng(dir.File("p.png"), read, error)) << error;
  ASSERT_EQ(read.Width, width);
  ASSERT_EQ(read.Height, height);
  ASSERT_EQ(read.Palette.size(), 256u);
  // The decoder packs a colour as red, green, blue from the high byte down, so this entry is red
  // 7, green 248, blue 49.
  EXPECT_EQ(read.Palette[7], (7u << 16) | (248u << 8) | 49u);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) ASSERT_EQ(read.At(x, y), picture.Pixel(x, y)) << x << "," << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PngRoundTrip,
                         ::testing::Values(std::pair{1, 1}, std::pair{37, 23}, std::pair{300, 2},
                                           std::pair{3, 500}));

TEST(PngWriter, FailuresLeaveNoFileAndAnExistingOneUnchanged) {
  TempDir dir;
  const Bitmap8 picture = RandomPicture(40, 40, 1);
  const std::string path = dir.File("p.png");

  const Status nowhere = SavePngFile(dir.File("missing/p.png"), picture);
  EXPECT_EQ(nowhere.Code(), StatusCode::CreateFailed);
  EXPECT_EQ(nowhere.Message().rfind("Cannot create file " + dir.File("missing/p.png") + ". ", 0),
            0u);

  test::WriteFileBytes(path, {1, 2, 3});
  // Each pass fails the first operation of its kind, so the save breaks at opening, at writing or
  // at closing.
  for (const FileOp op : {FileOp::Open, FileOp::Write, FileOp::Close}) {
    FileFaults::Arm(op, 1);
    const Status failed = SavePngFile(path, picture);
    // Disarmed before the file is read back, so the fault cannot touch a later operation.
    FileFaults::Disarm();
    EXPECT_FALSE(failed.IsOk()) << static_cast<int>(op);
    EXPECT_EQ(test::ReadFileBytes(path), (test::Bytes{1, 2, 3}));
  }
  // A row that cannot be produced stops the writing with its own reason.
  const Status stopped = SavePngFile(path, 10, 10, test::DistinctPalette(), [](int row, uint8_t*) {
    // Rows 0 to 4 are delivered and row 5 fails, so the save stops partway through the picture.
    return row < 5 ? Status::Ok() : Status(StatusCode::ReadFailed, "Cannot read file x.");
  });
  EXPECT_EQ(stopped.Message(), "Cannot read file x.");
  EXPECT_EQ(test::ReadFileBytes(path), (test::Bytes{1, 2, 3}));
  // The row source is null, so the size has to be refused before a row is asked for.
  EXPECT_EQ(SavePngFile(path, 0, 10, test::DistinctPalette(), nullptr).Code(),
            StatusCode::TooLarge);
  EXPECT_EQ(SavePngFile(path, 10, kMaxPngSide + 1, test::DistinctPalette(), nullptr).Code(),
            StatusCode::TooLarge);
  // Nothing but the one file is left in the folder: no temporary files.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    (void)entry;
    ++files;
  }
  // Counts what all the failed saves above left behind together; the one entry is p.png.
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace vorl
