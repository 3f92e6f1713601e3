/*
 * Runs LoadRecordPicture on small libraries in a temporary folder and checks the picture it fills,
 * and in places the index and the file as well. OpenLibrary writes, opens and walks a library
 * first, because the loader finds a record through its slot in the LibraryIndex, where image k has
 * slot k + 1. The loader may change the index it is given, so the tests that look at sizes check
 * both.
 */
#include <gtest/gtest.h>

#include <vector>

#include "library/library_file.h"
#include "library/library_walk.h"
#include "library/palette.h"
#include "library/record_loader.h"
#include "support/test_library.h"

namespace vorl {
namespace {

using test::Bytes;
using test::PatternRecord;
using test::TempDir;
using test::TestRecord;

// An open, walked library built from records.
struct OpenLibrary {
  // Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
  // allow; after a failed open the walk therefore still runs.
  OpenLibrary(const TempDir& dir, int libraryType, const Bytes& bytes,
              const std::string& name = "lib.wil") {
    const std::string path = dir.File(name);
    test::WriteFileBytes(path, bytes);
    EXPECT_TRUE(OpenLibraryStream(path, FileMode::Read, File, Type));
    EXPECT_EQ(Type, libraryType);
    EXPECT_TRUE(WalkLibrary(File, Type, Index));
  }
  OpenLibrary(const TempDir& dir, int libraryType, const std::vector<TestRecord>& records)
      : OpenLibrary(dir, libraryType, test::LibraryBytes(libraryType, records)) {}

  // Has to stay open after the walk, since the loader reads the pixels from it at the offsets kept
  // in Index.
  FileStream File;
  int Type = 0;
  LibraryIndex Index;
};

// The picture's rows, top row first, without padding.
std::vector<Bytes> Rows(const Bitmap8& picture) {
  std::vector<Bytes> rows;
  rows.reserve(static_cast<size_t>(picture.Height()));
  for (int y = 0; y < picture.Height(); ++y) {
    // Stops at Width(), so whatever a scan line holds after its last pixel stays out of the
    // comparisons.
    rows.emplace_back(picture.ScanLine(y), picture.ScanLine(y) + picture.Width());
  }
  return rows;
}

TEST(LoadRecordPicture, FirstStoredRowIsTheBottomRow) {
  // Pixels count up from 1 in stored order: for 4 by 2 the file holds 1 to 8, and the first four,
  // 1 2 3 4, must come out as the bottom row.
  const struct {
    uint16_t width, height;
    std::vector<Bytes> rowsTopFirst;
  } cases[] = {
      {4, 2, {{5, 6, 7, 8}, {1, 2, 3, 4}}},
      {3, 2, {{4, 5, 6}, {1, 2, 3}}},
      {6, 2, {{7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 5, 6}}},
      {5, 3, {{11, 12, 13, 14, 15}, {6, 7, 8, 9, 10}, {1, 2, 3, 4, 5}}},
      {1, 3, {{3}, {2}, {1}}},
  };
  for (int type : {1, 2}) {
    for (const auto& c : cases) {
      TempDir dir;
      TestRecord record = PatternRecord(c.width, c.height, 1);
      // In type 2 these bytes lie between head and pixels; a loader that failed to skip them would
      // show 0xAB as pixels.
      std::fill(std::begin(record.Reserved), std::end(record.Reserved), 0xAB);
      // The record under test comes second, in slot 2, behind one whose pixels start at 99, so a
      // load from the wrong offset gives other values.
      OpenLibrary library(dir, type, {PatternRecord(2, 2, 99), record});
      Bitmap8 picture;
      EXPECT_TRUE(LoadRecordPicture(library.File, library.Type, library.Index, 2, false, picture));
      EXPECT_EQ(picture.Width(), c.width);
      EXPECT_EQ(picture.Height(), c.height);
      EXPECT_EQ(Rows(picture), c.rowsTopFirst)
          << "type " << type << ", " << c.width << "x" << c.height;
    }
  }
}

TEST(LoadRecordPicture, SideAbove2048BecomesZeroInPictureAndIndex) {
  TempDir dir;
  OpenLibrary library(dir, 1,
                      {PatternRecord(3000, 10), PatternRecord(10, 2049), PatternRecord(2048, 1)});
  // Starts with a size of its own, so the zero width below has to come from the load.
  Bitmap8 picture(5, 5);
  EXPECT_TRUE(LoadRecordPicture(library.File, library.Type, library.Index, 1, false, picture));
  EXPECT_EQ(picture.Width(), 0);
  EXPECT_EQ(picture.Height(), 10);
  EXPECT_TRUE(picture.Empty());
  // The zero is written back to the index too, so the slot and the picture agree on the size from
  // then on.
  EXPECT_EQ(library.Index.Widths[1], 0);
  EXPECT_EQ(library.Index.Heights[1], 10);

  EXPECT_TRUE(LoadRecordPicture(library.File, library.Type, library.Index, 2, false, picture));
  EXPECT_EQ(picture.Width(), 10);
  EXPECT_EQ(picture.Height(), 0);
  EXPECT_EQ(library.Index.Heights[2], 0);

  // The walk set this record's offset from the stored sizes, 3000 * 10 and 10 * 2049 pixels, so
  // the zeroed sides do not move it. A side of exactly 2048 is still allowed.
  EXPECT_TRUE(LoadRecordPicture(library.File, library.Type, library.Index, 3, false, picture));
  ASSERT_EQ(picture.Width(), 2048);
  // The pattern value 1 + 2047 = 2048 does not fit in a byte and wraps to 0.
  EXPECT_EQ(picture.Pixel(2047, 0), static_cast<uint8_t>(1 + 2047));
  EXPECT_EQ(library.Index.Widths[3], 2048);
}

TEST(LoadRecordPicture, PixelsPastTheEndOfAFileReadAsZero) {
  TempDir dir;
  TestRecord cut = PatternRecord(4, 2, 1);
  cut.Pixels.resize(5);  // 1 2 3 4 | 5, the rest of the top row is missing
  OpenLibrary library(dir, 2, {cut});
  Bitmap8 picture;
  EXPECT_TRUE(LoadRecordPicture(library.File, library.Type, library.Index, 1, false, picture));
  EXPECT_EQ(Rows(picture), (std::vector<Bytes>{{5, 0, 0, 0}, {1, 2, 3, 4}}));

  // A head cut short after its width keeps height 0: an empty picture.
  Bytes bytes = test::LibraryBytes(1, {PatternRecord(1, 1)});
  bytes.insert(bytes.end(), {0x03, 0x00});
  // The first library still has lib.wil open in this folder, so the second one needs a name of its
  // own.
  OpenLibrary headCut(dir, 1, bytes, "head-cut.wil");
  // A head cut short still counts as a record, which makes it image 1 in slot 2.
  ASSERT_EQ(headCut.Index.LastIndex, 1);
  EXPECT_TRUE(LoadRecordPicture(headCut.File, headCut.Type, headCut.Index, 2, false, picture));
  EXPECT_EQ(picture.Width(), 3);
  EXPECT_EQ(picture.Height(), 0);
}

TEST(LoadRecordPicture, InvertTurnsZeroIntoWhiteInThePictureOnly) {
  TempDir dir;
  // Stored bottom row first: 0 7 0 is the bottom row and 255 0 1 the top one. The 255 already
  // there stays as it is, so once inverted it looks the same as a former 0.
  TestRecord record{3, 2, 0, 0, {0, 7, 0, 255, 0, 1}, {}};
  OpenLibrary library(dir, 1, {record, {2, 1, 0, 0, {0, 0}, {}}});
  Bitmap8 picture;
  EXPECT_TRUE(LoadRecordPicture(library.File, library.Type, library.Index, 1, true, picture));
  EXPECT_EQ(Rows(picture), (std::vector<Bytes>{{255, 255, 1}, {255, 7, 255}}));
  EXPECT_TRUE(LoadRecordPicture(library.File, library.Type, library.Index, 2, true, picture));
  EXPECT_EQ(Rows(picture), (std::vector<Bytes>{{255, 255}}));
  // Loading again without inverting brings the zeros back, which shows that the change was made to
  // the picture and not to the source.
  EXPECT_TRUE(LoadRecordPicture(library.File, library.Type, library.Index, 1, false, picture));
  EXPECT_EQ(Rows(picture), (std::vector<Bytes>{{255, 0, 1}, {0, 7, 0}}));
  EXPECT_EQ(test::ReadFileBytes(dir.File("lib.wil")),
            test::LibraryBytes(1, {record, {2, 1, 0, 0, {0, 0}, {}}}));
}

TEST(LoadRecordPicture, KeepsThePaletteAndEmptiesForSlotsWithoutRecord) {
  TempDir dir;
  OpenLibrary library(dir, 2, {PatternRecord(0, 5), PatternRecord(3, 3)});
  Bitmap8 picture;
  // Set once, before the loads, so that both a filled and an empty result have to leave it in
  // place.
  picture.SetPalette(BuiltInPalette());
  EXPECT_TRUE(LoadRecordPicture(library.File, library.Type, library.Index, 2, false, picture));
  EXPECT_EQ(picture.Palette(), BuiltInPalette());
  EXPECT_EQ(picture.Width(), 3);

  EXPECT_TRUE(LoadRecordPicture(library.File, library.Type, library.Index, 1, false, picture));
  EXPECT_EQ(picture.Width(), 0);
  EXPECT_EQ(picture.Height(), 5);
  EXPECT_EQ(picture.Palette(), BuiltInPalette());

  // Slot 0 lies before the first record, slot 3 just after the two records, and the last one
  // beyond the index's slots, so the loader has to check the slot before it looks anything up.
  for (int slot : {0, 3, LibraryIndex::kInitialSlots + 10}) {
    // Gives the picture a size again each time, so that one left over from the round before cannot
    // pass as emptied.
    picture.SetSize(4, 4);
    EXPECT_TRUE(LoadRecordPicture(library.File, library.Type, library.Index, slot, false, picture));
    EXPECT_TRUE(picture.Empty()) << slot;
  }
}

}  // namespace
}  // namespace vorl
