// A Colour Replace, its undo and redo, and a restore that puts an unfinished one back, do not wait
// for the library to reach the disk: their entry is kept, unsettled, until the next action flushes
// the library, and one found after a restart of the machine is restored from its sectors.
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

// The steps that do not wait for the disk, where each leaves the entry, and what the open after a
// restart of the machine says of it.
enum class Action { Edit, Undo, Redo, Restore };
struct Step {
  const char* Name;
  Action Act;
  EntryState Left;
  const char* AfterRestart;
};

const Step kSteps[] = {
    {"edit", Action::Edit, EntryState::Done, "The edit images 0–2 was interrupted"},
    {"undo", Action::Undo, EntryState::Undone, "The undo of images 0–2 was interrupted"},
    {"redo", Action::Redo, EntryState::Done, "The edit images 0–2 was interrupted"},
    {"restore of an edit cut short", Action::Restore, EntryState::RolledBack,
     "The edit images 0–2 was interrupted"},
};

// The library as the step found it (`from`) and left it (`to`).
struct Sides {
  std::map<std::string, Bytes> From;
  std::map<std::string, Bytes> To;
};

// Runs what comes before the step, then the step, each as a program of its own.
void RunStep(Scene& s, const Step& step, Sides& sides) {
  {
    Journal journal;
    ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
    if (step.Act == Action::Edit) sides.From = s.Files();
    ColourReplace(s, journal, step.Act != Action::Restore);
    if (step.Act == Action::Redo) {
      ASSERT_TRUE(journal.Undo(s.Library));
    }
  }  // without Finish, the edit is left as a crash leaves it
  if (step.Act == Action::Edit) {
    sides.To = s.Files();
    return;
  }
  Journal journal;
  s.Reopen(journal);  // settles what came before: the step alone is left unsettled
  sides.From = s.Files();
  switch (step.Act) {
    case Action::Undo:
      ASSERT_TRUE(journal.Undo(s.Library));
      break;
    case Action::Redo:
      ASSERT_TRUE(journal.Redo(s.Library));
      break;
    default:
      ASSERT_NE(journal.Interrupted(), nullptr);
      ASSERT_TRUE(journal.RollBack(s.Library));
  }
  sides.To = s.Files();
}

TEST(JournalSettle, TheEntryIsKeptUnsettledAndAfterARestartWithWritesLostIsRestoredExactly) {
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.Name);
    Scene s(2, ThreeRecords());
    Sides sides;
    ASSERT_NO_FATAL_FAILURE(RunStep(s, step, sides));
    ASSERT_NE(sides.From, sides.To);
    {
      // Read again in the same boot: what was written is on its way to the disk.
      Journal same;
      s.Reopen(same);
      ASSERT_EQ(same.Entries().size(), 1u);
      EXPECT_EQ(same.Entries()[0].State, step.Left);
      EXPECT_FALSE(same.Entries()[0].UnsettledBoot.empty());
      EXPECT_EQ(same.Interrupted(), nullptr);
    }
    // The machine stopped: half of the step's writes are lost, and the boot is another.
    const Bytes lost = HalfLost(sides.To.at("lib.wil"), sides.From.at("lib.wil"));
    ASSERT_NE(lost, sides.To.at("lib.wil"));
    ASSERT_NE(lost, sides.From.at("lib.wil"));
    (void)s.Library.Close();
    WriteFileBytes(s.Dir.File("lib.wil"), lost);
    Journal next;
    next.SetBoot("another boot");
    s.Reopen(next);
    ASSERT_NE(next.Interrupted(), nullptr);
    EXPECT_EQ(Journal::InterruptedText(*next.Interrupted()), step.AfterRestart);
    ASSERT_TRUE(next.RollBack(s.Library));
    if (step.Act == Action::Restore) {  // the edit cut short is taken back again
      EXPECT_EQ(s.Files(), sides.To);
      continue;
    }
    // Back to where the step started; the step can be taken again.
    EXPECT_EQ(s.Files(), sides.From);
    ASSERT_TRUE(step.Act == Action::Undo ? next.Undo(s.Library) : next.Redo(s.Library));
    EXPECT_EQ(s.Files(), sides.To);
  }
}

TEST(JournalSettle, TheNextActionFlushesTheLibraryBeforeItSettlesOrDropsTheEntry) {
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.Name);
    Scene s(2, ThreeRecords());
    Sides sides;
    ASSERT_NO_FATAL_FAILURE(RunStep(s, step, sides));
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
    // It can: the library is flushed before the entry is settled (or deleted, after a restore).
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
    if (step.Left == EntryState::RolledBack) {
      EXPECT_FALSE(Exists(entry));
    } else {
      ASSERT_NE(marked, trace.end());
      EXPECT_LT(flushed - trace.begin(), marked - trace.begin());
      EXPECT_TRUE(journal.Entries()[0].UnsettledBoot.empty());
      EXPECT_EQ(journal.Entries()[0].State, step.Left);
    }
    ASSERT_TRUE(
        WritePlacementField(s.Library, s.Index.Offsets[1], PlacementAxis::X, 5, journal.Log()));
    ASSERT_TRUE(journal.Finish(s.Library));
    // An undone edit cannot be redone once another is made; a done one stays before the new one.
    EXPECT_EQ(Exists(entry), step.Left == EntryState::Done);
    ASSERT_EQ(journal.Entries().size(), step.Left == EntryState::Done ? 2u : 1u);
    EXPECT_EQ(journal.Entries().back().Description, "X=5");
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
  Sides sides;
  ASSERT_NO_FATAL_FAILURE(RunStep(s, kSteps[1], sides));  // an undo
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
