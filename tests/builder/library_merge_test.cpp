#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "builder/library_merge.h"
#include "library/library_file.h"
#include "library/library_index.h"
#include "library/library_walk.h"
#include "platform/file_faults.h"
#include "support/recording_progress.h"
#include "support/test_library.h"

namespace vorl {
namespace {

using test::Bytes;
using test::PatternRecord;
using test::TempDir;
using test::TestRecord;

using test::RecordingProgress;

std::vector<TestRecord> Join(std::vector<TestRecord> a, const std::vector<TestRecord>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class MergeTest : public ::testing::Test {
 protected:
  void TearDown() override { FileFaults::Disarm(); }

  std::string Open() const { return FDir.File("open.wil"); }
  std::string OpenIndex() const { return FDir.File("open.wix"); }
  std::string Other() const { return FDir.File("other.wil"); }

  // The open library (with its index unless told otherwise) and the chosen one. The chosen file's
  // header differs from the open one's, so a copied header would show.
  void WriteFiles(int type, const std::vector<TestRecord>& open,
                  const std::vector<TestRecord>& other, bool withIndex = true,
                  int otherType = 0) const {
    test::WriteFileBytes(Open(), test::LibraryBytes(type, open));
    if (withIndex) test::WriteFileBytes(OpenIndex(), test::IndexBytes(type, open));
    Bytes otherBytes = test::LibraryBytes(otherType == 0 ? type : otherType, other);
    for (size_t i = 1; i < 44; ++i) otherBytes[i] = 0xEE;
    test::WriteFileBytes(Other(), otherBytes);
  }

  MergeResult Merge(const std::string& otherPath, Progress* progress = nullptr) {
    EXPECT_TRUE(OpenLibraryStream(Open(), FileMode::ReadWrite, FLibrary, FType));
    return MergeLibrary(FLibrary, FType, Open(), otherPath, progress);
  }

  TempDir FDir;
  FileStream FLibrary;
  int FType = 1;
};

TEST_F(MergeTest, AppendsTheRecordsAsStoredAndTheirIndexEntries) {
  TestRecord reserved = PatternRecord(5, 3, 20, 7, -8);
  std::copy_n("\x01\x02\x03\x04", 4, reserved.Reserved);  // copied as stored, even in type 2
  const std::vector<TestRecord> open = {PatternRecord(3, 2, 1, -4, 5), PatternRecord(0, 5)};
  const std::vector<TestRecord> other = {reserved, PatternRecord(1, 1, 99), PatternRecord(6, 0)};
  for (int type : {1, 2}) {
    SCOPED_TRACE("type " + std::to_string(type));
    WriteFiles(type, open, other);
    const Bytes otherBefore = test::ReadFileBytes(Other());
    RecordingProgress progress;
    const MergeResult result = Merge(Other(), &progress);
    EXPECT_EQ(result.Outcome, MergeOutcome::Merged);
    EXPECT_EQ(result.RecordsAppended, 3);
    EXPECT_EQ(result.TotalRecords, 5);
    EXPECT_TRUE(result.IndexUpdated);
    EXPECT_EQ(result.Message,
              "Appended 3 images; the library now holds 5 images and its index file was updated.");
    EXPECT_EQ(test::ReadFileBytes(Open()), test::LibraryBytes(type, Join(open, other)));
    EXPECT_EQ(test::ReadFileBytes(OpenIndex()), test::IndexBytes(type, Join(open, other)));
    EXPECT_EQ(test::ReadFileBytes(Other()), otherBefore);
    EXPECT_EQ(progress.Percents.back(), 100);
    EXPECT_GE(progress.Pumps, 1);

    // The window's stream is still open and sees the new records.
    LibraryIndex index;
    ASSERT_TRUE(WalkLibrary(FLibrary, type, index));
    EXPECT_EQ(index.LastIndex, 4);
    EXPECT_TRUE(FLibrary.Close());
  }
}

TEST_F(MergeTest, WithoutAnIndexFileOnlyTheLibraryChanges) {
  const std::vector<TestRecord> open = {PatternRecord(2, 2, 3)};
  const std::vector<TestRecord> other = {PatternRecord(4, 1, 8, 1, 1)};
  WriteFiles(1, open, other, /*withIndex=*/false);
  const MergeResult result = Merge(Other());
  EXPECT_EQ(result.Outcome, MergeOutcome::Merged);
  EXPECT_FALSE(result.IndexUpdated);
  EXPECT_EQ(result.IndexPath, OpenIndex());
  EXPECT_EQ(test::ReadFileBytes(Open()), test::LibraryBytes(1, Join(open, other)));
  EXPECT_FALSE(test::PathExists(OpenIndex()));
}

TEST_F(MergeTest, FindsTheIndexWhateverTheCaseOfItsExtension) {
  // Libraries copied from other systems: ITEMS.WIL with ITEMS.WIX beside it.
  const std::vector<TestRecord> open = {PatternRecord(2, 2, 3)};
  const std::vector<TestRecord> other = {PatternRecord(4, 1, 8, 1, 1)};
  const std::string library = FDir.File("ITEMS.WIL");
  const std::string index = FDir.File("ITEMS.WIX");
  test::WriteFileBytes(library, test::LibraryBytes(1, open));
  test::WriteFileBytes(index, test::IndexBytes(1, open));
  test::WriteFileBytes(Other(), test::LibraryBytes(1, other));
  ASSERT_TRUE(OpenLibraryStream(library, FileMode::ReadWrite, FLibrary, FType));
  const MergeResult result = MergeLibrary(FLibrary, FType, library, Other());
  EXPECT_EQ(result.Outcome, MergeOutcome::Merged);
  EXPECT_TRUE(result.IndexUpdated);
  EXPECT_EQ(result.IndexPath, index);
  EXPECT_EQ(test::ReadFileBytes(index), test::IndexBytes(1, Join(open, other)));
}

TEST_F(MergeTest, RefusalsChangeNothing) {
  struct Case {
    const char* Name;
    int OtherType;
    std::string Chosen;
    Bytes OpenIndexBytes;  // when not empty, replaces the open library's index
    bool CutOpenLibrary;   // the open library ends inside its last record
    MergeOutcome Outcome;
    std::string Message;
    bool CutChosen = false;  // the chosen library ends inside its last record
  };
  const std::vector<TestRecord> open = {PatternRecord(3, 3, 1), PatternRecord(2, 1, 4)};
  const std::vector<TestRecord> other = {PatternRecord(1, 2, 5)};
  const Case cases[] = {
      {"other type",
       2,
       Other(),
       {},
       false,
       MergeOutcome::TypeMismatch,
       "The selected library is of type 2; only a library of the same type (1) can be appended."},
      {"open library itself",
       0,
       Open(),
       {},
       false,
       MergeOutcome::Refused,
       "The selected library is the open library itself; a library cannot be merged into itself."},
      {"missing file",
       0,
       FDir.File("missing.wil"),
       {},
       false,
       MergeOutcome::CannotOpen,
       "Error, cannot open the selected .wil file!"},
      {"stale index", 0, Other(), test::IndexBytes(1, {open[0]}), false, MergeOutcome::Refused,
       "The index file " + OpenIndex() +
           " does not match the library (2 images, index entries: 1); build a new library to "
           "make a matching one."},
      {"cut library",
       0,
       Other(),
       {},
       true,
       MergeOutcome::Refused,
       "The library " + Open() +
           " ends inside its last image; appended images would not be found where they start."},
      {"index chosen",
       0,
       OpenIndex(),
       {},
       false,
       MergeOutcome::Refused,
       "The selected file " + OpenIndex() +
           " is the index file of the open library, not a library; choose a library (.wil) file."},
      {"cut chosen library",
       0,
       Other(),
       {},
       false,
       MergeOutcome::Refused,
       "The selected library " + Other() + " ends inside its last image; it cannot be appended.",
       true},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.Name);
    WriteFiles(1, open, other, true, each.OtherType);
    if (!each.OpenIndexBytes.empty()) test::WriteFileBytes(OpenIndex(), each.OpenIndexBytes);
    if (each.CutOpenLibrary) {
      ASSERT_EQ(::truncate(Open().c_str(), 1080 + 8 + 9 + 8 + 1), 0);
    }
    if (each.CutChosen) {
      ASSERT_EQ(::truncate(Other().c_str(), 1080 + 8 + 1), 0);
    }
    const Bytes libraryBefore = test::ReadFileBytes(Open());
    const Bytes indexBefore = test::ReadFileBytes(OpenIndex());
    const Bytes otherBefore = test::ReadFileBytes(Other());
    const MergeResult result = Merge(each.Chosen);
    EXPECT_EQ(result.Outcome, each.Outcome);
    EXPECT_EQ(result.Message, each.Message);
    EXPECT_EQ(test::ReadFileBytes(Open()), libraryBefore);
    EXPECT_EQ(test::ReadFileBytes(OpenIndex()), indexBefore);
    EXPECT_EQ(test::ReadFileBytes(Other()), otherBefore);
    EXPECT_TRUE(FLibrary.IsOpen());
    EXPECT_TRUE(FLibrary.Close());
  }
}

// A library named as an index (Q.wix) is its own index file: the merge says so rather than finding
// the file held by another program (its own lock), before the question and again when merging.
TEST_F(MergeTest, ALibraryNamedAsItsOwnIndexIsRefusedSayingSo) {
  const std::vector<TestRecord> open = {PatternRecord(2, 2, 3)};
  const std::string library = FDir.File("Q.wix");
  test::WriteFileBytes(library, test::LibraryBytes(1, open));
  test::WriteFileBytes(Other(), test::LibraryBytes(1, {PatternRecord(4, 1, 8)}));
  const std::string message = "The library " + library +
                              " has the name of its own index file: a library's index file is "
                              "named as the library with \"wix\" for its last three letters. Give "
                              "the library a name that ends in .wil.";
  const MergeResult checked = CheckMergeSource(library, Other(), 1);
  EXPECT_EQ(checked.Outcome, MergeOutcome::Refused);
  EXPECT_EQ(checked.Message, message);

  ASSERT_TRUE(OpenLibraryStream(library, FileMode::ReadWrite, FLibrary, FType));
  const MergeResult result = MergeLibrary(FLibrary, FType, library, Other());
  EXPECT_EQ(result.Outcome, MergeOutcome::Refused);
  EXPECT_EQ(result.Message, message);
  EXPECT_TRUE(FLibrary.Close());
  EXPECT_EQ(test::ReadFileBytes(library), test::LibraryBytes(1, open));

  // The index file of a library chosen by mistake is refused before the question as well.
  WriteFiles(1, open, {PatternRecord(4, 1, 8)});
  const MergeResult index = CheckMergeSource(Open(), OpenIndex(), 1);
  EXPECT_EQ(index.Outcome, MergeOutcome::Refused);
  EXPECT_TRUE(index.Message.starts_with("The selected file " + OpenIndex() + " is the index file"))
      << index.Message;
  EXPECT_EQ(CheckMergeSource(Open(), Other(), 1).Outcome, MergeOutcome::Merged);
}

TEST_F(MergeTest, RefusedWhenTheIndexCannotAddressTheNewRecords) {
  // A sparse library whose first record is 65535 x 65535: the appended record would start past
  // 4 GiB - 1, where no 32-bit index entry reaches.
  const int64_t second = 1080 + 8 + int64_t{65535} * 65535;
  const int64_t end = second + 8 + int64_t{65535} * 2;
  {
    Bytes head = test::LibraryBytes(1, {});
    head.resize(1080 + 8);
    const uint8_t big[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    std::copy(big, big + 8, head.begin() + 1080);
    test::WriteFileBytes(Open(), head);
    FileStream file;
    ASSERT_TRUE(file.Open(Open(), FileMode::ReadWrite));
    const uint8_t wide[8] = {0xFF, 0xFF, 0x02, 0x00, 0, 0, 0, 0};
    ASSERT_TRUE(file.WriteAt(second, wide, 8));
    ASSERT_TRUE(file.Truncate(end));
  }
  Bytes index = test::IndexBytes(1, {PatternRecord(0, 0), PatternRecord(0, 0)});
  const uint32_t secondEntry = static_cast<uint32_t>(second);
  for (int i = 0; i < 4; ++i) index[52 + i] = static_cast<uint8_t>(secondEntry >> (8 * i));
  test::WriteFileBytes(OpenIndex(), index);
  test::WriteFileBytes(Other(), test::LibraryBytes(1, {PatternRecord(1, 1)}));

  const MergeResult result = Merge(Other());
  EXPECT_EQ(result.Outcome, MergeOutcome::Refused);
  EXPECT_EQ(result.Message,
            "The merged library would reach past 4 GiB: the offsets of its last "
            "images cannot be stored in the index file " +
                OpenIndex() + ".");
  EXPECT_EQ(FLibrary.Size(), end);
  EXPECT_EQ(test::ReadFileBytes(OpenIndex()), index);
}

TEST_F(MergeTest, AFailedWriteLeavesBothFilesAsTheyWere) {
  // 1.6 MB of records to append: two copy blocks, then the count, the entries and their count.
  const std::vector<TestRecord> open = {PatternRecord(7, 3, 2, 1, 2)};
  const std::vector<TestRecord> other = {PatternRecord(1000, 800, 3), PatternRecord(1000, 800, 9)};
  WriteFiles(2, open, other);
  const Bytes libraryBefore = test::ReadFileBytes(Open());
  const Bytes indexBefore = test::ReadFileBytes(OpenIndex());
  int n = 1;
  for (; n < 20; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    FileFaults::Arm(FileOp::Write, n);
    const MergeResult result = Merge(Other());
    FileFaults::Disarm();
    if (result.Outcome == MergeOutcome::Merged) break;
    ASSERT_EQ(result.Outcome, MergeOutcome::Failed);
    EXPECT_TRUE(result.Message.starts_with("Cannot write to file " + Open()) ||
                result.Message.starts_with("Cannot write to file " + OpenIndex()))
        << result.Message;
    EXPECT_EQ(FLibrary.Size(), static_cast<int64_t>(libraryBefore.size()));
    EXPECT_TRUE(FLibrary.Close());
    EXPECT_EQ(test::ReadFileBytes(Open()), libraryBefore);
    EXPECT_EQ(test::ReadFileBytes(OpenIndex()), indexBefore);
  }
  EXPECT_EQ(n, 6);  // two blocks, the library count, the entries, the index count
  EXPECT_EQ(test::ReadFileBytes(Open()), test::LibraryBytes(2, Join(open, other)));
  EXPECT_EQ(test::ReadFileBytes(OpenIndex()), test::IndexBytes(2, Join(open, other)));
}

}  // namespace
}  // namespace vorl
