// The library session's reading of an undo entry (which images the bytes it puts back belong to),
// and its letting go of the library with the history settled.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ostream>
#include <utility>
#include <vector>

#include "colour/colour_mapping.h"
#include "colour/library_remap.h"
#include "journal/journal.h"
#include "session/library_session.h"
#include "support/temp_dir.h"
#include "support/test_library.h"

namespace vorl {
namespace {

struct Piece {
  uint8_t File;
  int64_t Offset;
  int64_t Length;
};

struct TouchedCase {
  const char* Name;
  std::vector<Piece> Pieces;
  std::pair<int, int> Images;
};

void PrintTo(const TouchedCase& c, std::ostream* os) { *os << c.Name; }

// Four records after a 1080-byte header: image 0 at 1080 (100 bytes), 1 at 1180 (50), 2 at 1230
// (10), 3 at 1240 (200, the last).
class ImagesTouchedTest : public ::testing::TestWithParam<TouchedCase> {};

TEST_P(ImagesTouchedTest, NamesTheImagesOfTheFirstAndLastBytePutBack) {
  LibrarySession session;
  LibraryIndex& index = session.EditableIndex();
  index.Offsets = {0, 1080, 1180, 1230, 1240};
  index.LastIndex = 3;
  JournalEntry entry;
  for (const Piece& piece : GetParam().Pieces) {
    JournalPiece before;
    before.File = piece.File;
    before.Offset = piece.Offset;
    before.Length = piece.Length;
    entry.Before.push_back(before);
  }
  EXPECT_EQ(session.ImagesTouched(entry), GetParam().Images);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImagesTouchedTest,
    ::testing::Values(TouchedCase{"placementOfTheFirst", {{0, 1084, 2}}, {0, 0}},
                      TouchedCase{"pixelsToTheLastByteOfARecord", {{0, 1188, 42}}, {1, 1}},
                      TouchedCase{"endingOnTheFirstByteOfTheNext", {{0, 1188, 43}}, {1, 2}},
                      TouchedCase{"theLastRecord", {{0, 1240, 200}}, {3, 3}},
                      TouchedCase{"theLastRecordsLastByte", {{0, 1439, 1}}, {3, 3}},
                      TouchedCase{"fromTheHeaderIntoTheFirst", {{0, 40, 1050}}, {0, 0}},
                      TouchedCase{"theHeaderAlone", {{0, 0, 44}}, {-1, -1}},
                      TouchedCase{"twoPiecesFarApart", {{0, 1248, 5}, {0, 1084, 2}}, {0, 3}},
                      TouchedCase{"theIndexFileIsNotAnImage", {{1, 1188, 4}}, {-1, -1}}),
    [](const ::testing::TestParamInfo<TouchedCase>& info) { return info.param.Name; });

TEST(ImagesTouched, NoneWithoutRecords) {
  LibrarySession session;
  JournalEntry entry;
  JournalPiece piece;
  piece.Offset = 1084;
  piece.Length = 2;
  entry.Before.push_back(piece);
  EXPECT_EQ(session.ImagesTouched(entry), std::make_pair(-1, -1));
}

// An undo of a Colour Replace does not wait for the disk; closing the library in the window
// flushes it and settles the entry, so that a restart of the machine finds nothing to restore.
TEST(LibrarySession, ClosingTheLibrarySettlesAnUndoThatDidNotWaitForTheDisk) {
  test::TempDir dir;
  ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
  const std::string path = dir.File("lib.wil");
  test::WriteTestLibrary(path, 2, {test::PatternRecord(30, 20, 3), test::PatternRecord(9, 9, 1)});
  LibrarySession session;
  ASSERT_TRUE(session.Open(path));
  ASSERT_TRUE(session.Walk(nullptr));
  session.OpenHistory({});
  ASSERT_NE(session.History(), nullptr);
  ChangeLog* log = nullptr;
  ASSERT_TRUE(session.BeginEdit(EditKind::ColourReplace, "Colour Replace of images 0–1", log));
  ColourMapping mapping;
  mapping.Add(3, 7);
  ASSERT_TRUE(RemapLibrary(session.LibraryStream(), session.LibraryType(), session.Index().Offsets,
                           0, 1, mapping, nullptr, log)
                  .Outcome);
  ASSERT_TRUE(session.EndEdit(true));
  ASSERT_TRUE(session.History()->Undo(session.LibraryStream()));
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    if (closed) session.Close();
    Journal restarted;
    restarted.SetBoot("another boot");
    ASSERT_TRUE(restarted.Open(path));
    // While the window holds the library the undo may still be on its way to the disk.
    EXPECT_EQ(restarted.Interrupted() != nullptr, !closed);
  }
}

}  // namespace
}  // namespace vorl
