/*
 * Checks that importing a bitmap into a library record changes exactly the bytes it should, or
 * none at all. Each test builds a small library on disk, calls ImportBitmap on one slot through
 * the open stream and the index, and then looks at the outcome; most also compare the file, the
 * index and the shown picture with their state before. The placement file is looked for in a
 * Placements folder beside the bitmap, so tests that need one create it before the import. Slots
 * count from 1 and the record vectors from 0, so slot 2 is records[1].
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "exchange/export_image.h"
#include "exchange/import_image.h"
#include "exchange/placement_file.h"
#include "exchange_test_support.h"
#include "library/palette.h"
#include "library/record_loader.h"
#include "platform/bmp_codec.h"
#include "platform/file_faults.h"
#include "platform/paths.h"
#include "support/test_pictures.h"

namespace vorl {
namespace {

using test::Bmp24;
using test::Bytes;
using test::PatternRecord;
using test::TempDir;
using test::TestRecord;
using test::WalkedLibrary;

// Three records; the middle one (image 1, slot 2) is the one imported into. Type-2 records carry
// reserved bytes that are not zero, so that a rewrite of them would show.
std::vector<TestRecord> Records(uint16_t width = 6, uint16_t height = 2) {
  // The target has a neighbour on either side, so a write at a wrong offset or of a wrong length
  // shows in the comparison of whole files. Its placement of -12, 7 is what later tests expect to
  // find when nothing was imported.
  std::vector<TestRecord> records = {PatternRecord(3, 3, 100, 1, 2),
                                     PatternRecord(width, height, 40, -12, 7),
                                     PatternRecord(2, 1, 200, 5, 6)};
  const uint8_t reserved[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  for (TestRecord& r : records) std::copy(reserved, reserved + 4, r.Reserved);
  return records;
}

// A picture whose pixel (x, y) holds base + 10 * y + x, with a palette that is not the built-in
// one.
Bitmap8 Picture(int width, int height, uint8_t base) {
  Bitmap8 picture(width, height);
  Palette256 grey{};
  for (int i = 0; i < 256; ++i) {
    grey[static_cast<size_t>(i)] = Rgb{static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i), 9};
  }
  picture.SetPalette(grey);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The cast wraps values above 255: pixel (32, 47) of a 33 x 48 picture with base 0 comes to
      // 502 and is stored as 246.
      picture.SetPixel(x, y, static_cast<uint8_t>(base + 10 * y + x));
    }
  }
  return picture;
}

TEST(ImportBitmap, EqualBitmapLeavesTheFileUnchanged) {
  for (int type : {1, 2}) {
    for (bool withPlacement : {true, false}) {
      SCOPED_TRACE(testing::Message() << "type " << type << ", placement file " << withPlacement);
      TempDir dir;
      // Rows of 5 pixels are padded to 8 bytes in an 8-bit BMP but not in the library, so a
      // padding byte taken for a pixel would change the file.
      WalkedLibrary library(dir.File("lib.wil"), type, Records(5, 3));
      const Bytes before = test::ReadFileBytes(library.Path);
      Bitmap8 shown;
      shown.SetPalette(BuiltInPalette());
      EXPECT_TRUE(LoadRecordPicture(library.File, library.Type, library.Index, 2, false, shown));
      const std::string bitmap = dir.File("000001.bmp");
      // Exports the record's own pixels and placement, and writes Placements/000001.txt as well as
      // the bitmap. Importing both again must therefore reproduce the same bytes.
      ASSERT_TRUE(ExportImage(shown, bitmap, -12, 7));
      if (!withPlacement) {
        // Without its placement file the import still succeeds, but it reports that no placement
        // was taken.
        ASSERT_EQ(std::remove(dir.File("Placements/000001.txt").c_str()), 0);
      }

      const ImportOutcome outcome =
          ImportBitmap(library.File, library.Type, library.Index, 2, bitmap, &shown);
      ASSERT_TRUE(outcome.Imported()) << outcome.Result.Message();
      EXPECT_EQ(outcome.PlacementImported, withPlacement);
      EXPECT_EQ(test::ReadFileBytes(library.Path), before);
      EXPECT_EQ(library.Index.PlacementX[2], -12);
      EXPECT_EQ(library.Index.PlacementY[2], 7);
    }
  }
}

TEST(ImportBitmap, WritesPlacementAndRowsBottomFirstAndKeepsReservedBytes) {
  for (int type : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    TempDir dir;
    const std::vector<TestRecord> records = Records(6, 2);
    WalkedLibrary library(dir.File("lib.wil"), type, records);
    // The start of the target record, from which the placement lies at +4 and the pixels at +8
    // (type 1) or +12 (type 2).
    const int64_t offset = test::RecordOffsets(type, records)[1];
    const std::string bitmap = dir.File("edited.bmp");
    ASSERT_TRUE(SaveBmpFile(bitmap, Picture(6, 2, 10)));  // top row 10..15, bottom row 20..25
    ASSERT_TRUE(CreateFolder(dir.File("Placements")));
    ASSERT_TRUE(WritePlacementFile(dir.File("Placements/edited.txt"), 300, -2));

    Bitmap8 shown(6, 2);
    shown.SetPalette(BuiltInPalette());
    const ImportOutcome outcome =
        ImportBitmap(library.File, library.Type, library.Index, 2, bitmap, &shown);
    ASSERT_TRUE(outcome.Imported()) << outcome.Result.Message();
    EXPECT_TRUE(outcome.PlacementImported);
    EXPECT_FALSE(outcome.Beep());

    // Starts from the untouched library and patches only placement and pixels, so the comparison
    // also covers the other records and the rest of this record's header.
    Bytes expected = test::LibraryBytes(type, records);
    // Two little-endian 16-bit values: 300 is 0x012C, stored as 2C 01, and -2 is 0xFFFE, stored as
    // FE FF.
    const Bytes placement = {0x2C, 0x01, 0xFE, 0xFF};  // 300, -2
    const Bytes pixels = {20, 21, 22, 23, 24, 25, 10, 11, 12, 13, 14, 15};
    std::copy(placement.begin(), placement.end(), expected.begin() + offset + 4);
    std::copy(pixels.begin(), pixels.end(), expected.begin() + offset + (type == 2 ? 12 : 8));
    EXPECT_EQ(test::ReadFileBytes(library.Path), expected);
    if (type == 2) {
      // Guards the test itself: the patches above must not have touched the four reserved bytes at
      // +8, or the comparison would no longer prove that the import keeps them.
      EXPECT_EQ(Bytes(expected.begin() + offset + 8, expected.begin() + offset + 12),
                (Bytes{0xA1, 0xB2, 0xC3, 0xD4}));
    }
    EXPECT_EQ(library.Index.PlacementX[2], 300);
    EXPECT_EQ(library.Index.PlacementY[2], -2);
    // The shown picture takes the indexes and keeps the built-in palette.
    EXPECT_TRUE(shown.SamePixels(Picture(6, 2, 10)));
    EXPECT_EQ(shown.Palette(), BuiltInPalette());
  }
}

TEST(ImportBitmap, RefusalsAndUnreadableBitmapsChangeNothing) {
  TempDir dir;
  const std::vector<TestRecord> records = Records(32, 48);
  WalkedLibrary library(dir.File("lib.wil"), 2, records);
  const Bytes before = test::ReadFileBytes(library.Path);
  ASSERT_TRUE(SaveBmpFile(dir.File("wide.bmp"), Picture(33, 48, 0)));
  test::WriteFileBytes(dir.File("deep.bmp"), Bmp24(32, 48));
  // Has the BMP signature but ends after five bytes, so it fails as invalid. The empty file next
  // to it counts as a 0 x 0 picture and is refused by size.
  test::WriteFileBytes(dir.File("junk.bmp"), {'B', 'M', 1, 2, 3});
  test::WriteFileBytes(dir.File("empty.bmp"), {});
  // Headers of 8192 x 8192 and of the record's size over pixels that cannot be decoded: the size
  // is judged on the header before any pixel, so the first is refused by size, the second fails.
  test::WriteFileBytes(dir.File("huge.bmp"), test::Rle8BmpCutShort(8192, 8192));
  test::WriteFileBytes(dir.File("broken.bmp"), test::Rle8BmpCutShort(32, 48));
  ASSERT_TRUE(CreateFolder(dir.File("Placements")));
  for (const char* name : {"wide.txt", "deep.txt", "junk.txt", "empty.txt", "huge.txt"}) {
    // Valid placements beside the bitmaps: if one were applied before its bitmap was accepted, the
    // index would hold 9, 9 at the end.
    ASSERT_TRUE(WritePlacementFile(dir.File("Placements/") + name, 9, 9));
  }

  const struct {
    const char* file;
    StatusCode code;
    ImportRefusal refusal;
    std::string message;
  } cases[] = {
      {"wide.bmp", StatusCode::Refused, ImportRefusal::WrongSize,
       "Incorrect Image Size!\t\t\r\rImport:    33 x 48\rExpected:  32 x 48"},
      {"deep.bmp", StatusCode::Refused, ImportRefusal::WrongDepth, "Incorrect Colour Depth!\t\t"},
      {"empty.bmp", StatusCode::Refused, ImportRefusal::WrongSize,
       "Incorrect Image Size!\t\t\r\rImport:    0 x 0\rExpected:  32 x 48"},
      {"junk.bmp", StatusCode::InvalidBitmap, ImportRefusal::None,
       std::string(kInvalidBitmapText) + ": " + dir.File("junk.bmp")},
      {"huge.bmp", StatusCode::Refused, ImportRefusal::WrongSize,
       "Incorrect Image Size!\t\t\r\rImport:    8192 x 8192\rExpected:  32 x 48"},
      {"broken.bmp", StatusCode::InvalidBitmap, ImportRefusal::None,
       std::string(kInvalidBitmapText) + ": " + dir.File("broken.bmp")},
  };
  // Has the record's size but pixels of its own, so any import that reached the shown picture
  // would be noticed.
  Bitmap8 shown = Picture(32, 48, 7);
  for (const auto& c : cases) {
    const ImportOutcome outcome =
        ImportBitmap(library.File, library.Type, library.Index, 2, dir.File(c.file), &shown);
    EXPECT_FALSE(outcome.Imported()) << c.file;
    EXPECT_EQ(outcome.Result.Code(), c.code) << c.file;
    EXPECT_EQ(outcome.Refusal, c.refusal) << c.file;
    // The beep goes with refusals only; a bitmap that cannot be decoded or opened fails without
    // one.
    EXPECT_EQ(outcome.Beep(), c.refusal != ImportRefusal::None) << c.file;
    EXPECT_EQ(outcome.Result.Message(), c.message) << c.file;
  }
  const ImportOutcome missing =
      ImportBitmap(library.File, library.Type, library.Index, 2, dir.File("missing.bmp"), &shown);
  EXPECT_EQ(missing.Result.Code(), StatusCode::OpenFailed);
  EXPECT_FALSE(missing.Beep());

  // One check after all the cases is enough, because a change made by any of them would still be
  // there.
  EXPECT_EQ(test::ReadFileBytes(library.Path), before);
  EXPECT_EQ(library.Index.PlacementX[2], -12);
  EXPECT_EQ(library.Index.PlacementY[2], 7);
  EXPECT_TRUE(shown.SamePixels(Picture(32, 48, 7)));
}

TEST(ImportBitmap, InvalidYKeepsThePlacementInTheRecordAndTheIndex) {
  TempDir dir;
  const std::vector<TestRecord> records = Records(2, 2);
  WalkedLibrary library(dir.File("lib.wil"), 1, records);
  const std::string bitmap = dir.File("000005.bmp");
  ASSERT_TRUE(SaveBmpFile(bitmap, Picture(2, 2, 50)));
  ASSERT_TRUE(CreateFolder(dir.File("Placements")));
  // The line break after the 4 makes Y invalid while X reads as 3. The placement is taken as a
  // pair or not at all, so the valid X is dropped too.
  test::WriteFileBytes(dir.File("Placements/000005.txt"), {'3', '\r', '\n', '4', '\r', '\n'});

  // The shown picture is optional; here only the file and the index are updated.
  const ImportOutcome outcome = ImportBitmap(library.File, library.Type, library.Index, 2, bitmap);
  ASSERT_TRUE(outcome.Imported());
  EXPECT_FALSE(outcome.PlacementImported);
  EXPECT_EQ(library.Index.PlacementX[2], -12);
  EXPECT_EQ(library.Index.PlacementY[2], 7);

  Bytes expected = test::LibraryBytes(1, records);
  const int64_t pixelsAt = test::RecordOffsets(1, records)[1] + 8;
  // The picture's rows are 50, 51 and 60, 61 from the top; the record stores the bottom row first.
  const Bytes pixels = {60, 61, 50, 51};
  std::copy(pixels.begin(), pixels.end(), expected.begin() + pixelsAt);
  EXPECT_EQ(test::ReadFileBytes(library.Path), expected);  // placement bytes still -12, 7
}

TEST(ImportBitmap, EmptyFileIsRefusedByDepthEvenForAnEmptyRecord) {
  TempDir dir;
  // The empty bitmap counts as 0 x 0, which equals the size of this middle record. The size check
  // passes, and the refusal comes from the depth check that follows it.
  const std::vector<TestRecord> records = {PatternRecord(1, 1), PatternRecord(0, 0, 0, 1, 2),
                                           PatternRecord(1, 1)};
  WalkedLibrary library(dir.File("lib.wil"), 2, records);
  test::WriteFileBytes(dir.File("empty.bmp"), {});
  ASSERT_TRUE(CreateFolder(dir.File("Placements")));
  // A valid placement that must not be taken: the index keeps 1, 2.
  ASSERT_TRUE(WritePlacementFile(dir.File("Placements/empty.txt"), -1, 256));

  Bitmap8 shown;
  const ImportOutcome outcome =
      ImportBitmap(library.File, library.Type, library.Index, 2, dir.File("empty.bmp"), &shown);
  EXPECT_EQ(outcome.Refusal, ImportRefusal::WrongDepth);
  EXPECT_EQ(outcome.Result.Message(), kIncorrectColourDepthText);
  EXPECT_EQ(test::ReadFileBytes(library.Path), test::LibraryBytes(2, records));
  EXPECT_EQ(library.Index.PlacementX[2], 1);
  EXPECT_EQ(library.Index.PlacementY[2], 2);
}

TEST(ImportBitmap, FailedWriteLeavesFileIndexAndPictureAsTheyWere) {
  TempDir dir;
  WalkedLibrary library(dir.File("lib.wil"), 2, Records(6, 2));
  const Bytes before = test::ReadFileBytes(library.Path);
  const std::string bitmap = dir.File("new.bmp");
  // Also writes the placement 44, 55, so the import has both pixels and a placement to lose when
  // the write fails.
  ASSERT_TRUE(ExportImage(Picture(6, 2, 90), bitmap, 44, 55));
  Bitmap8 shown = Picture(6, 2, 1);

  // Armed only after the set-up, so that the first write to fail is the import's own and not one
  // that creates the test's files.
  FileFaults::Arm(FileOp::Write, 1);
  const ImportOutcome outcome =
      ImportBitmap(library.File, library.Type, library.Index, 2, bitmap, &shown);
  FileFaults::Disarm();
  EXPECT_EQ(outcome.Result.Code(), StatusCode::WriteFailed);
  EXPECT_EQ(outcome.Result.Message().rfind("Cannot write to file " + library.Path, 0), 0u);
  EXPECT_FALSE(outcome.Beep());
  EXPECT_EQ(test::ReadFileBytes(library.Path), before);
  EXPECT_EQ(library.Index.PlacementX[2], -12);
  EXPECT_EQ(library.Index.PlacementY[2], 7);
  EXPECT_TRUE(shown.SamePixels(Picture(6, 2, 1)));

  // The same stream goes on working: the import succeeds once the fault is gone, in one write.
  ASSERT_TRUE(
      ImportBitmap(library.File, library.Type, library.Index, 2, bitmap, &shown).Imported());
  // Placement and pixels go out together, so there is no moment between two writes at which a
  // failure could leave one new and the other old.
  EXPECT_EQ(FileFaults::Count(FileOp::Write), 1);
  EXPECT_NE(test::ReadFileBytes(library.Path), before);
  EXPECT_EQ(library.Index.PlacementX[2], 44);
}

TEST(ImportBitmap, ASlotWithoutRecordOrAReadOnlyStreamFails) {
  TempDir dir;
  WalkedLibrary library(dir.File("lib.wil"), 1, Records(2, 2), FileMode::Read);
  ASSERT_TRUE(SaveBmpFile(dir.File("a.bmp"), Picture(2, 2, 0)));
  // Slot 9 lies beyond the three records. The answer is InvalidData, although the stream is
  // read-only, so the slot is judged before anything is written.
  EXPECT_EQ(
      ImportBitmap(library.File, library.Type, library.Index, 9, dir.File("a.bmp")).Result.Code(),
      StatusCode::InvalidData);
  // The bitmap fits the record in size and depth, which leaves the write to the read-only stream
  // as the step that fails.
  EXPECT_EQ(
      ImportBitmap(library.File, library.Type, library.Index, 2, dir.File("a.bmp")).Result.Code(),
      StatusCode::WriteFailed);
}

}  // namespace
}  // namespace vorl
