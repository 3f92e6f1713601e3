// An undo of a Colour Replace, and a restore that puts an unfinished one back, do not wait for the
// library to reach the disk: their entry is kept, unsettled, until the next action flushes the
// library, and one found after a restart of the machine is restored from its sectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "journal_scene.h"

namespace vorl::test {
namespace {

constexpr size_t kSector = 512;

std::vector<TestRecord> ThreeRecords() {
  return {PatternRecord(60, 50, 3), PatternRecord(40, 33, 100), PatternRecord(70, 20, 17)};
}

// A Colour Replace of every image that several values map to: some bytes cannot be told back
// from the table alone. `finish` false: the program stops before the edit is marked done. `from`:
// the first of the three values replaced (another for a second edit of the same pictures).
void ColourReplace(Scene& s, Journal& journal, bool finish = true, uint8_t from = 1) {
  ASSERT_TRUE(journal.Begin(s.Library, EditKind::ColourReplace, "images 0–2"));
  ColourMapping mapping;
  mapping.Add(from, 250);
  mapping.Add(static_cast<uint8_t>(from + 8), 3);
  mapping.Add(static_cast<uint8_t>(from + 202), 0);
  ASSERT_TRUE(
      RemapLibrary(s.Library, s.Type, s.Index.Offsets, 0, 2, mapping, nullptr, journal.Log())
          .Outcome);
  if (finish) {
    ASSERT_TRUE(journal.Finish(s.Library));
  }
}

// The library as a power cut leaves it when every other sector of the last step's writes never
// reached the disk: those sectors still hold what they held before the step.
Bytes HalfLost(const Bytes& written, const Bytes& former) {
  Bytes lost = written;
  for (size_t at = kSector; at < lost.size(); at += 2 * kSector) {
    const size_t end = std::min(lost.size(), at + kSector);
    std::copy(former.begin() + static_cast<long>(at), former.begin() + static_cast<long>(end),
              lost.begin() + static_cast<long>(at));
  }
  return lost;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Where the step leaves the entry and what it left the library holding. Steps: the undo of a
// finished edit, and the restore of one the program stopped in.
struct Step {
  const char* Name;
  bool Finished;             // the edit was marked done before the step
  EntryState Left;           // the entry's state after the step
  const char* AfterRestart;  // what the open after a restart of the machine says
};

const Step kSteps[] = {
    {"undo", true, EntryState::Undone, "The undo of images 0–2 was interrupted"},
    {"restore", false, EntryState::RolledBack, "The edit images 0–2 was interrupted"},
};

// Runs the edit and the step; the library is then as before the edit.
void EditAndStep(Scene& s, const Step& step, std::map<std::string, Bytes>& edited) {
  {
    Journal journal;
    ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
    ColourReplace(s, journal, step.Finished);
    edited = s.Files();
    if (step.Finished) {
      ASSERT_TRUE(journal.Undo(s.Library));
    }
  }  // without Finish, the edit is left as a crash leaves it
  if (!step.Finished) {
    Journal journal;
    s.Reopen(journal);
    ASSERT_NE(journal.Interrupted(), nullptr);
    ASSERT_TRUE(journal.RollBack(s.Library));
  }
}

TEST(JournalSettle, TheEntryIsKeptUnsettledAndAfterARestartWithWritesLostIsRestoredExactly) {
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.Name);
    Scene s(2, ThreeRecords());
    const auto before = s.Files();
    std::map<std::string, Bytes> edited;
    ASSERT_NO_FATAL_FAILURE(EditAndStep(s, step, edited));
    ASSERT_EQ(s.Files(), before);
    ASSERT_NE(edited, before);
    {
      // Read again in the same boot: what was written is on its way to the disk.
      Journal same;
      s.Reopen(same);
      ASSERT_EQ(same.Entries().size(), 1u);
      EXPECT_EQ(same.Entries()[0].State, step.Left);
      EXPECT_FALSE(same.Entries()[0].UnsettledBoot.empty());
      EXPECT_EQ(same.Interrupted(), nullptr);
      EXPECT_EQ(same.NextUndo(), nullptr);
    }
    // The machine stopped: half of the step's writes are lost, and the boot is another.
    const Bytes lost = HalfLost(before.at("lib.wil"), edited.at("lib.wil"));
    ASSERT_NE(lost, before.at("lib.wil"));
    (void)s.Library.Close();
    WriteFileBytes(s.Dir.File("lib.wil"), lost);
    Journal next;
    next.SetBoot("another boot");
    s.Reopen(next);
    ASSERT_NE(next.Interrupted(), nullptr);
    EXPECT_EQ(Journal::InterruptedText(*next.Interrupted()), step.AfterRestart);
    ASSERT_TRUE(next.RollBack(s.Library));
    // An undo cut short goes back to the edit; an edit cut short to before it.
    EXPECT_EQ(s.Files(), step.Finished ? edited : before);
    if (step.Finished) {
      ASSERT_NE(next.NextUndo(), nullptr);
      ASSERT_TRUE(next.Undo(s.Library));
      EXPECT_EQ(s.Files(), before);
    }
  }
}

TEST(JournalSettle, TheNextActionFlushesTheLibraryBeforeItSettlesOrDropsTheEntry) {
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.Name);
    Scene s(2, ThreeRecords());
    std::map<std::string, Bytes> edited;
    ASSERT_NO_FATAL_FAILURE(EditAndStep(s, step, edited));
    Journal journal;
    s.Reopen(journal);
    ASSERT_EQ(journal.Entries().size(), 1u);
    const std::string entry = journal.Entries()[0].FilePath;
    // The library cannot be flushed: the next edit is refused and the entry stays as it was.
    FileFaults::Arm(FileOp::Sync, 1);
    EXPECT_FALSE(journal.Begin(s.Library, EditKind::Placement, "X=5"));
    FileFaults::Disarm();
    ASSERT_TRUE(Exists(entry));
    ASSERT_EQ(journal.Entries().size(), 1u);
    EXPECT_FALSE(journal.Entries()[0].UnsettledBoot.empty());
    // It can: the library is flushed before the entry is settled (undo) or deleted (restore).
    FileFaults::StartTrace();
    const Status begun = journal.Begin(s.Library, EditKind::Placement, "X=5");
    const std::vector<FileEvent> trace = FileFaults::TakeTrace();
    ASSERT_TRUE(begun);
    const auto flushed = std::find_if(trace.begin(), trace.end(), [&](const FileEvent& event) {
      return event.Op == FileOp::Sync && event.Path == s.Dir.File("lib.wil");
    });
    ASSERT_NE(flushed, trace.end());
    const auto marked = std::find_if(trace.begin(), trace.end(), [&](const FileEvent& event) {
      return event.Op == FileOp::Write && event.Path == entry;
    });
    if (step.Finished) {
      ASSERT_NE(marked, trace.end());
      EXPECT_LT(flushed - trace.begin(), marked - trace.begin());
      EXPECT_TRUE(journal.Entries()[0].UnsettledBoot.empty());
      EXPECT_EQ(journal.Entries()[0].State, EntryState::Undone);
    } else {
      EXPECT_FALSE(Exists(entry));
    }
    ASSERT_TRUE(
        WritePlacementField(s.Library, s.Index.Offsets[1], PlacementAxis::X, 5, journal.Log()));
    ASSERT_TRUE(journal.Finish(s.Library));
    // The undone edit cannot be redone once another is made; the new one is the only entry.
    EXPECT_FALSE(Exists(entry));
    ASSERT_EQ(journal.Entries().size(), 1u);
    EXPECT_EQ(journal.Entries()[0].Description, "X=5");
  }
}

// Trimming the history to its limits never drops an entry that is the way back to writes the
// disk may not hold yet.
TEST(JournalSettle, TheLimitsDoNotDropAnUnsettledEntry) {
  Scene s(2, ThreeRecords());
  const auto before = s.Files();
  Journal journal;
  ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
  ColourReplace(s, journal);
  ColourReplace(s, journal, true, 2);
  const auto twice = s.Files();
  ASSERT_EQ(journal.Entries().size(), 2u);
  ASSERT_TRUE(journal.Undo(s.Library));
  journal.SetLimits({20, 1});            // one byte: the history is over its limit from now on
  ASSERT_TRUE(journal.Undo(s.Library));  // settles the newer entry, leaves the older unsettled
  EXPECT_EQ(s.Files(), before);
  ASSERT_EQ(journal.Entries().size(), 2u);
  EXPECT_FALSE(journal.Entries()[0].UnsettledBoot.empty());
  EXPECT_TRUE(Exists(journal.Entries()[0].FilePath));
  ASSERT_TRUE(journal.Redo(s.Library));
  ASSERT_TRUE(journal.Redo(s.Library));
  EXPECT_EQ(s.Files(), twice);
}

// An unsettled entry set aside as damaged is still dropped by Clear Undo History, once the library
// is flushed.
TEST(JournalSettle, ForgettingTheHistoryDropsADamagedEntryLeftUnsettled) {
  Scene s(2, ThreeRecords());
  std::map<std::string, Bytes> edited;
  ASSERT_NO_FATAL_FAILURE(EditAndStep(s, kSteps[0], edited));
  std::string entry;
  {
    Journal journal;
    s.Reopen(journal);
    ASSERT_EQ(journal.Entries().size(), 1u);
    entry = journal.Entries()[0].FilePath;
  }
  std::filesystem::rename(entry, entry + ".damaged");
  Journal journal;
  s.Reopen(journal);
  ASSERT_EQ(journal.Entries().size(), 1u);
  ASSERT_FALSE(journal.Entries()[0].Sound());
  ASSERT_TRUE(journal.Forget(s.Library));
  EXPECT_FALSE(Exists(entry + ".damaged"));
  EXPECT_TRUE(journal.Entries().empty());
}

}  // namespace
}  // namespace vorl::test
