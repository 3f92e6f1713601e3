/*
 * Checks the export of one picture to a bitmap plus a small text file with its two placement
 * numbers, kept in a Placements folder beside the bitmap. ExportImage is driven with pictures
 * built in memory, ExportRecord with a record of a library written to a temporary folder, and the
 * results are read back from disk. The bitmap is written before the placement file, which is how
 * the failure cases tell how far an export got. The last test covers the launch data for an
 * external editor without starting one.
 */
#include <gtest/gtest.h>

#include <string>

#include "exchange/export_image.h"
#include "exchange_test_support.h"
#include "library/palette.h"
#include "library/record_loader.h"
#include "platform/bmp_codec.h"
#include "platform/file_faults.h"

namespace vorl {
namespace {

using test::Bytes;
using test::TempDir;

// The index 10 * y + x differs for each pixel of the small sizes used here, so swapped rows or
// columns show in SamePixels: 3 × 2 gives 0, 1, 2 and 10, 11, 12.
Bitmap8 Picture(int width, int height) {
  Bitmap8 picture(width, height);
  picture.SetPalette(BuiltInPalette());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.SetPixel(x, y, static_cast<uint8_t>(10 * y + x));
  }
  return picture;
}

TEST(ExportImage, WritesBitmapAndPlacementFile) {
  TempDir dir;
  const Bitmap8 picture = Picture(3, 2);
  const std::string path = dir.File("000005.bmp");
  ASSERT_TRUE(ExportImage(picture, path, -12, 7));

  DecodedBmp read;
  ASSERT_TRUE(LoadBmpFile(path, read));
  EXPECT_EQ(read.BitsPerPixel, 8);
  EXPECT_TRUE(read.Image.SamePixels(picture));
  EXPECT_EQ(read.Image.Palette(), BuiltInPalette());
  // Compared as raw bytes, which pins the CR LF between the numbers and the lack of a line end
  // after the second.
  EXPECT_EQ(test::ReadFileBytes(dir.File("Placements/000005.txt")),
            (Bytes{0x2D, 0x31, 0x32, 0x0D, 0x0A, 0x37}));

  // Again, over the files and folder that are now there: both are replaced.
  ASSERT_TRUE(ExportImage(Picture(1, 1), path, 0, 0));
  EXPECT_TRUE(LoadBmpFile(path, read));
  EXPECT_EQ(read.Width, 1);
  EXPECT_EQ(test::ReadText(dir.File("Placements/000005.txt")), "0\r\n0");
}

TEST(ExportImage, EmptyPictureGivesAnEmptyBitmapFile) {
  TempDir dir;
  // A 0 × 0 picture gives a file of zero bytes, without even a bitmap header, yet its placement is
  // written as usual.
  ASSERT_TRUE(ExportImage(Bitmap8(0, 0), dir.File("empty.bmp"), 3, -4));
  EXPECT_TRUE(test::PathExists(dir.File("empty.bmp")));
  EXPECT_TRUE(test::ReadFileBytes(dir.File("empty.bmp")).empty());
  EXPECT_EQ(test::ReadText(dir.File("Placements/empty.txt")), "3\r\n-4");
}

TEST(ExportImage, StopsAtTheFirstFileThatCannotBeCreated) {
  TempDir dir;
  // The bitmap cannot be created: nothing else is done.
  const std::string nowhere = dir.File("missing/a.bmp");
  Status status = ExportImage(Picture(2, 2), nowhere, 1, 1);
  EXPECT_EQ(status.Code(), StatusCode::CreateFailed);
  // rfind from position 0 can match only at the start, so this is a prefix test; the rest of the
  // message is left unchecked.
  EXPECT_EQ(status.Message().rfind("Cannot create file " + nowhere + ". ", 0), 0u);
  EXPECT_FALSE(test::PathExists(dir.File("missing")));

  // A file named "Placements" is in the way: the bitmap stays, the placement file's creation fails.
  test::WriteFileBytes(dir.File("Placements"), {1});
  status = ExportImage(Picture(2, 2), dir.File("a.bmp"), 1, 1);
  EXPECT_EQ(status.Code(), StatusCode::CreateFailed);
  EXPECT_EQ(status.Message().rfind("Cannot create file " + dir.File("Placements/a.txt") + ". ", 0),
            0u)
      << status.Message();
  EXPECT_FALSE(test::ReadFileBytes(dir.File("a.bmp")).empty());

  EXPECT_FALSE(ExportImage(Picture(2, 2), "", 1, 1));
}

TEST(ExportImage, RecordIsExportedAsStoredOrNotAtAllWhenItCannotBeRead) {
  TempDir dir;
  test::WalkedLibrary library(dir.File("lib.wil"), 2, {test::PatternRecord(3, 2, 40, -5, 9)},
                              FileMode::Read);
  const std::string path = dir.File("000000.bmp");
  // Slots count from 1, so slot 1 holds image 0.
  ASSERT_TRUE(ExportRecord(library.File, library.Type, library.Index, 1, false, path));
  DecodedBmp read;
  ASSERT_TRUE(LoadBmpFile(path, read));
  Bitmap8 shown;
  ASSERT_TRUE(LoadRecordPicture(library.File, library.Type, library.Index, 1, false, shown));
  EXPECT_TRUE(read.Image.SamePixels(shown));
  EXPECT_EQ(test::ReadText(dir.File("Placements/000000.txt")), "-5\r\n9");

  // The pixels cannot be read: nothing is written, and the failure names the library.
  const std::string unread = dir.File("unread.bmp");
  // Armed only now, after the library has been opened and walked, so that the read that fails is
  // the export's own.
  FileFaults::Arm(FileOp::Read, 1);
  const Status status = ExportRecord(library.File, library.Type, library.Index, 1, false, unread);
  FileFaults::Disarm();
  EXPECT_EQ(status.Code(), StatusCode::ReadFailed);
  EXPECT_EQ(status.Message(), "Cannot read file " + library.Path + ".");
  EXPECT_FALSE(test::PathExists(unread));
  EXPECT_FALSE(test::PathExists(dir.File("Placements/unread.txt")));
}

TEST(ExportImage, EditorGetsThePathAsOneArgumentInItsFolder) {
  const EditorLaunch launch = MakeEditorLaunch("/opt/paint/paint", "/my work/000005.bmp");
  EXPECT_EQ(launch.Program, "/opt/paint/paint");
  EXPECT_EQ(launch.Arguments, std::vector<std::string>{"/my work/000005.bmp"});
  EXPECT_EQ(launch.WorkingFolder, "/my work/");
  // A bare file name has no folder part, so the working folder stays empty.
  EXPECT_EQ(MakeEditorLaunch("paint", "a.bmp").WorkingFolder, "");
}

}  // namespace
}  // namespace vorl
