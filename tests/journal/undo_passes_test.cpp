// The passes of an undo on their own: checking the files writes nothing, whichever side they are
// found on and whatever is wrong; keeping what the edit wrote keeps only what the check found (a
// change between the two is refused, and the entry's file is cut back as it was).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal/undo_passes.h"
#include "journal_scene.h"

namespace vorl::test {
namespace {

// An edit made and finished, and its entry as the journal read it.
struct Edited {
  explicit Edited(const EditCase& edit) : S(2) {
    edit.SetUp(S);
    Before = S.Files();
    EXPECT_TRUE(History.Open(S.Library, {}, S.State()));
    EXPECT_TRUE(JournaledEdit(S, History, edit));
    After = S.Files();
    EXPECT_FALSE(History.Entries().empty());
    if (!History.Entries().empty()) Entry = History.Entries().back();
  }
  PassFiles Files() { return {S.Library, S.Dir.File("lib.wix")}; }

  Scene S;
  Journal History;
  JournalEntry Entry;
  std::map<std::string, Bytes> Before;
  std::map<std::string, Bytes> After;
};

PassOptions Checking(EditSide side, bool strict = false) {
  PassOptions options;
  options.Side = side;
  options.Strict = strict;
  return options;
}

// Every file operation of `pass` that writes, by path.
template <typename Pass>
std::vector<std::string> WritesOf(Pass&& pass) {
  FileFaults::StartTrace();
  pass();
  std::vector<std::string> writes;
  for (const FileEvent& event : FileFaults::TakeTrace()) {
    if (event.Op == FileOp::Write || event.Op == FileOp::Rename) writes.push_back(event.Path);
  }
  return writes;
}

TEST(UndoPasses, CheckingTheFilesWritesNothingWhateverItFinds) {
  for (const EditCase& edit : Edits()) {
    SCOPED_TRACE(edit.Name);
    Edited e(edit);
    const Bytes entryBytes = ReadFileBytes(e.Entry.FilePath);
    struct Check {
      const char* Name;
      EditSide Side;
      bool Strict;
      bool Holds;
    };
    // Not strictly, a stretch rewritten through a table passes on either side, unit by unit (a
    // power cut may have left it half written): a Colour Replace passes either way.
    const bool eitherSide = edit.Kind == EditKind::ColourReplace;
    for (const Check& check :
         {Check{"as the edit left them", EditSide::After, false, true},
          Check{"as the edit left them, strictly", EditSide::After, true, true},
          Check{"as the edit found them", EditSide::Before, false, eitherSide},
          Check{"as it found them, strictly", EditSide::Before, true, false}}) {
      SCOPED_TRACE(check.Name);
      CheckResult result;
      EXPECT_TRUE(WritesOf([&] {
                    result = CheckFiles(e.Files(), e.Entry, Checking(check.Side, check.Strict));
                  }).empty());
      EXPECT_EQ(result.Outcome.IsOk(), check.Holds) << result.Outcome.Message();
      EXPECT_FALSE(result.EntryDamaged);
    }
    EXPECT_EQ(e.S.Files(), e.After);
    EXPECT_EQ(ReadFileBytes(e.Entry.FilePath), entryBytes);
  }
}

// A translated stretch's record found damaged by the check is the entry's damage, not the files'.
TEST(UndoPasses, ADamagedStretchRecordIsTheEntrysDamage) {
  Edited e(Edits()[2]);  // a Colour Replace
  ASSERT_EQ(e.Entry.Kind, EditKind::ColourReplace);
  ASSERT_FALSE(e.Entry.Before.empty());
  Bytes bytes = ReadFileBytes(e.Entry.FilePath);
  const JournalPiece& piece = e.Entry.Before.back();
  bytes[static_cast<size_t>(piece.RecordAt + piece.RecordSize - 20)] ^= 0x01;  // what it keeps
  WriteFileBytes(e.Entry.FilePath, bytes);
  CheckResult result;
  EXPECT_TRUE(WritesOf([&] {
                result = CheckFiles(e.Files(), e.Entry, Checking(EditSide::After));
              }).empty());
  EXPECT_FALSE(result.Outcome.IsOk());
  EXPECT_TRUE(result.EntryDamaged);
  EXPECT_EQ(ReadFileBytes(e.Entry.FilePath), bytes);
}

// What is kept for a redo is what the edit wrote: the library changed by another program after the
// check (held without a lock by it) is refused, and nothing of it is kept.
TEST(UndoPasses, KeepingRefusesBytesThatAreNoLongerWhatTheEditWrote) {
  for (const EditCase& edit : Edits()) {
    if (edit.Kind == EditKind::ColourReplace) continue;  // keeps nothing: told sector by sector
    SCOPED_TRACE(edit.Name);
    for (const bool changed : {false, true}) {
      SCOPED_TRACE(changed ? "changed after the check" : "as checked");
      Edited e(edit);
      const Bytes entryBytes = ReadFileBytes(e.Entry.FilePath);
      ASSERT_TRUE(CheckFiles(e.Files(), e.Entry, Checking(EditSide::After)).Outcome);
      if (changed) {  // the first byte the edit wrote there, changed
        const JournalPiece& piece = e.Entry.Before.front();
        ASSERT_EQ(piece.File, 0);
        uint8_t byte = 0;
        ASSERT_EQ(e.S.Library.ReadAt(piece.Offset, &byte, 1), 1);
        byte ^= 0x5A;
        ASSERT_TRUE(e.S.Library.WriteAt(piece.Offset, &byte, 1));
      }
      JournalEntry entry = e.Entry;
      const Status kept = KeepWritten(e.Files(), entry, Checking(EditSide::After));
      if (changed) {
        EXPECT_EQ(kept.Code(), StatusCode::Refused) << kept.Message();
        EXPECT_EQ(ReadFileBytes(e.Entry.FilePath), entryBytes);
        EXPECT_TRUE(entry.After.empty());
        continue;
      }
      ASSERT_TRUE(kept) << kept.Message();
      EXPECT_FALSE(entry.After.empty());
      EXPECT_EQ(static_cast<int64_t>(ReadFileBytes(e.Entry.FilePath).size()), entry.Size);
      // What was kept brings the files back to the edit's side.
      PassOptions apply = Checking(EditSide::Before);
      ASSERT_TRUE(ApplySide(e.Files(), entry, apply));
      EXPECT_EQ(e.S.Files(), e.Before);
      apply.Side = EditSide::After;
      ASSERT_TRUE(ApplySide(e.Files(), entry, apply));
      EXPECT_EQ(e.S.Files(), e.After);
    }
  }
}

}  // namespace
}  // namespace vorl::test
