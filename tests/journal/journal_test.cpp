// The undo journal over each kind of edit: undo puts the library and its index back byte for byte,
// redo puts the edit back byte for byte; a fault at any write of an edit, an undo or a redo leaves
// files that the next open restores exactly; an undo after a change by another program is refused.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "journal_scene.h"

namespace vorl::test {
namespace {

class JournalEdits : public ::testing::TestWithParam<std::tuple<size_t, int>> {
 protected:
  const EditCase& Edit() const { return Edits()[std::get<0>(GetParam())]; }
  std::unique_ptr<Scene> MakeScene() const {
    auto scene = std::make_unique<Scene>(std::get<1>(GetParam()));
    Edit().SetUp(*scene);
    return scene;
  }
  void TearDown() override { FileFaults::Disarm(); }
};

TEST_P(JournalEdits, UndoRestoresAndRedoReappliesByteForByte) {
  const std::unique_ptr<Scene> s = MakeScene();
  Journal journal;
  ASSERT_TRUE(journal.Open(s->Library, {}, s->State()));
  const auto before = s->Files();
  ASSERT_TRUE(JournaledEdit(*s, journal, Edit()));
  const auto after = s->Files();
  ASSERT_NE(after, before);
  ASSERT_NE(journal.NextUndo(), nullptr);
  EXPECT_EQ(journal.NextUndo()->Description, Edit().Name);

  for (int round = 0; round < 2; ++round) {  // the second round undoes from the kept bytes
    SCOPED_TRACE(round);
    ASSERT_TRUE(journal.Undo(s->Library));
    EXPECT_EQ(s->Files(), before);
    EXPECT_EQ(journal.NextUndo(), nullptr);
    ASSERT_NE(journal.NextRedo(), nullptr);
    ASSERT_TRUE(journal.Redo(s->Library));
    EXPECT_EQ(s->Files(), after);
  }
  // The history outlives the program.
  Journal next;
  s->Reopen(next);
  ASSERT_NE(next.NextUndo(), nullptr);
  EXPECT_EQ(next.NextUndo()->Description, Edit().Name);
  ASSERT_TRUE(next.Undo(s->Library));
  EXPECT_EQ(s->Files(), before);
}

TEST_P(JournalEdits, FaultAtEachWriteOfTheEditIsRestoredAtTheNextOpen) {
  std::map<std::string, Bytes> before;
  std::map<std::string, Bytes> after;
  int64_t writes = 0;
  {
    const std::unique_ptr<Scene> s = MakeScene();
    Journal journal;
    ASSERT_TRUE(journal.Open(s->Library, {}, s->State()));
    before = s->Files();
    FileFaults::Disarm();
    ASSERT_TRUE(JournaledEdit(*s, journal, Edit()));
    writes = FileFaults::Count(FileOp::Write);
    after = s->Files();
  }
  ASSERT_GT(writes, 2);
  for (int64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes));
    const std::unique_ptr<Scene> s = MakeScene();
    Status edited;
    {
      Journal journal;
      ASSERT_TRUE(journal.Open(s->Library, {}, s->State()));
      FileFaults::Arm(FileOp::Write, n);
      edited = JournaledEdit(*s, journal, Edit(), /*crash=*/true);
      FileFaults::Disarm();
    }
    EXPECT_FALSE(edited.IsOk()) << "the armed write did not fail the edit";
    Journal next;
    s->Reopen(next);
    if (next.Interrupted() != nullptr) {
      EXPECT_EQ(next.Interrupted()->Description, Edit().Name);
      ASSERT_TRUE(next.RollBack(s->Library));
    }
    EXPECT_EQ(next.Interrupted(), nullptr);
    // A fault at marking the edit done: the edit stays, without undo, and the user is told.
    if (edited.Message().find("was made, but it cannot be undone") != std::string::npos) {
      EXPECT_EQ(s->Files(), after);
      EXPECT_EQ(next.NextUndo(), nullptr);
      continue;
    }
    EXPECT_EQ(s->Files(), before);
    // The journal goes on working: the same edit again, and its undo.
    ASSERT_TRUE(JournaledEdit(*s, next, Edit()));
    EXPECT_EQ(s->Files(), after);
    ASSERT_TRUE(next.Undo(s->Library));
    EXPECT_EQ(s->Files(), before);
  }
}

TEST_P(JournalEdits, FaultAtEachWriteOfUndoOrRedoIsRestoredAtTheNextOpen) {
  for (const bool redo : {false, true}) {
    SCOPED_TRACE(redo ? "redo" : "undo");
    std::map<std::string, Bytes> before;
    std::map<std::string, Bytes> after;
    int64_t writes = 0;
    const auto prepare = [&](Scene& s, Journal& journal) {
      ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
      before = s.Files();
      ASSERT_TRUE(JournaledEdit(s, journal, Edit()));
      after = s.Files();
      if (redo) {
        ASSERT_TRUE(journal.Undo(s.Library));
      }
    };
    {
      const std::unique_ptr<Scene> s = MakeScene();
      Journal journal;
      prepare(*s, journal);
      FileFaults::Disarm();
      ASSERT_TRUE(redo ? journal.Redo(s->Library) : journal.Undo(s->Library));
      writes = FileFaults::Count(FileOp::Write);
    }
    ASSERT_GT(writes, 1);
    const auto& from = redo ? before : after;  // where the undo (redo) starts
    const auto& to = redo ? after : before;    // and where it leads
    for (int64_t n = 1; n <= writes; ++n) {
      SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes));
      const std::unique_ptr<Scene> s = MakeScene();
      Status done;
      {
        Journal journal;
        prepare(*s, journal);
        FileFaults::Arm(FileOp::Write, n);
        done = redo ? journal.Redo(s->Library) : journal.Undo(s->Library);
        FileFaults::Disarm();
      }
      EXPECT_FALSE(done.IsOk()) << "the armed write did not fail";
      Journal next;
      s->Reopen(next);
      if (next.Interrupted() != nullptr) {
        ASSERT_TRUE(next.RollBack(s->Library));
      }
      EXPECT_EQ(s->Files(), from);
      ASSERT_TRUE(redo ? next.Redo(s->Library) : next.Undo(s->Library));
      EXPECT_EQ(s->Files(), to);
    }
  }
}

// Undo checks that the files are as the edit left them, redo that they are as the undo left them.
TEST_P(JournalEdits, UndoOrRedoAfterAChangeByAnotherProgramIsRefusedAndWritesNothing) {
  for (const bool redo : {false, true}) {
    for (const bool grow : {false, true}) {
      SCOPED_TRACE(std::string(redo ? "redo, " : "undo, ") +
                   (grow ? "file grown" : "a written byte changed"));
      const std::unique_ptr<Scene> s = MakeScene();
      Journal journal;
      ASSERT_TRUE(journal.Open(s->Library, {}, s->State()));
      const Bytes former = ReadFileBytes(s->Dir.File("lib.wil"));
      ASSERT_TRUE(JournaledEdit(*s, journal, Edit()));
      const Bytes edited = ReadFileBytes(s->Dir.File("lib.wil"));
      if (redo) {
        ASSERT_TRUE(journal.Undo(s->Library));
      }
      Bytes changed = ReadFileBytes(s->Dir.File("lib.wil"));
      if (grow) {
        changed.push_back(0x42);
      } else {
        size_t at = 0;  // the first byte the edit changed, else the first appended one
        while (at < former.size() && at < edited.size() && former[at] == edited[at]) ++at;
        changed[std::min(at, changed.size() - 1)] ^= 0xFF;
      }
      // Another program writes while the window is not holding the file.
      (void)s->Library.Close();
      WriteFileBytes(s->Dir.File("lib.wil"), changed);
      s->Open();
      const auto now = s->Files();
      const Status done = redo ? journal.Redo(s->Library) : journal.Undo(s->Library);
      EXPECT_EQ(done.Code(), StatusCode::Refused);
      EXPECT_NE(done.Message().find("was changed by another program"), std::string::npos)
          << done.Message();
      EXPECT_NE(done.Message().find(Edit().Name), std::string::npos);
      EXPECT_EQ(s->Files(), now);
      EXPECT_NE(redo ? journal.NextRedo() : journal.NextUndo(), nullptr);
    }
  }
}

// A failed edit is rolled back at once, also when the fault lands part way through a rewrite of
// many chunks (each chunk's former bytes flushed before it is written).
TEST_P(JournalEdits, AFailedEditIsRolledBackAtOnceWhereverItFails) {
  const MemoryTempFolder inMemory;
  int64_t writes = 0;
  std::map<std::string, Bytes> before;
  {
    const std::unique_ptr<Scene> s = MakeScene();
    Journal journal;
    ASSERT_TRUE(journal.Open(s->Library, {}, s->State()));
    before = s->Files();
    FileFaults::Disarm();
    ASSERT_TRUE(JournaledEdit(*s, journal, Edit()));
    writes = FileFaults::Count(FileOp::Write);
  }
  for (int64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes));
    const std::unique_ptr<Scene> s = MakeScene();
    Journal journal;
    ASSERT_TRUE(journal.Open(s->Library, {}, s->State()));
    FileFaults::Arm(FileOp::Write, n);
    const Status edited = JournaledEdit(*s, journal, Edit());
    FileFaults::Disarm();
    EXPECT_FALSE(edited.IsOk());
    if (edited.Message().find("was made, but it cannot be undone") != std::string::npos) continue;
    EXPECT_EQ(s->Files(), before);
    EXPECT_EQ(journal.Interrupted(), nullptr);
    EXPECT_EQ(journal.NextUndo(), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryEdit, JournalEdits,
                         ::testing::Combine(::testing::Range<size_t>(0, Edits().size()),
                                            ::testing::Values(1, 2)),
                         [](const auto& info) {
                           std::string name = Edits()[std::get<0>(info.param)].Name;
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name + "_type" + std::to_string(std::get<1>(info.param));
                         });

TEST(Journal, KeepsOnlyTheNewestEditsWithinItsLimits) {
  Scene s(1);
  Journal journal;
  ASSERT_TRUE(journal.Open(s.Library, {3, int64_t{1} << 30}, s.State()));
  std::vector<std::map<std::string, Bytes>> states = {s.Files()};
  for (int16_t value = 1; value <= 5; ++value) {
    ASSERT_TRUE(EditPlacement(s, journal, value));
    states.push_back(s.Files());
  }
  ASSERT_EQ(journal.Entries().size(), 3u);
  EXPECT_EQ(journal.Entries().front().Description, "X=3");
  for (int back = 4; back >= 2; --back) {
    ASSERT_TRUE(journal.Undo(s.Library));
    EXPECT_EQ(s.Files(), states[static_cast<size_t>(back)]);
  }
  const Status none = journal.Undo(s.Library);
  EXPECT_EQ(none.Code(), StatusCode::Refused);
  EXPECT_EQ(none.Message(), "There is no edit to undo.");

  // A byte budget smaller than two entries keeps only the newest.
  journal.SetLimits({20, journal.Entries().front().Size + 1});
  ASSERT_TRUE(EditPlacement(s, journal, 9));
  ASSERT_EQ(journal.Entries().size(), 1u);
  EXPECT_EQ(journal.Entries().front().Description, "X=9");
}

TEST(Journal, ANewEditDropsTheEditsThatWereUndone) {
  Scene s(2);
  Journal journal;
  ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
  ASSERT_TRUE(EditPlacement(s, journal, 1));
  ASSERT_TRUE(EditPlacement(s, journal, 2));
  ASSERT_TRUE(journal.Undo(s.Library));
  ASSERT_NE(journal.NextRedo(), nullptr);
  ASSERT_TRUE(EditPlacement(s, journal, 3));
  EXPECT_EQ(journal.NextRedo(), nullptr);
  ASSERT_EQ(journal.Entries().size(), 2u);
  EXPECT_EQ(journal.Entries().back().Description, "X=3");
}

TEST(Journal, AnInterruptedEditBlocksNewEditsUntilRestoredOrDiscarded) {
  Scene s(1);
  const auto before = s.Files();
  {
    Journal journal;
    ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
    ASSERT_TRUE(journal.Begin(s.Library, EditKind::Placement, "X=7"));
    ASSERT_TRUE(
        WritePlacementField(s.Library, s.Index.Offsets[1], PlacementAxis::X, 7, journal.Log()));
  }  // ends before Finish, as a crash would
  Journal journal;
  s.Reopen(journal);
  ASSERT_NE(journal.Interrupted(), nullptr);
  EXPECT_EQ(Journal::InterruptedText(*journal.Interrupted()), "The edit X=7 was interrupted");
  EXPECT_EQ(journal.NextUndo(), nullptr);
  EXPECT_EQ(journal.Begin(s.Library, EditKind::Placement, "X=8").Code(), StatusCode::Refused);
  const auto edited = s.Files();
  ASSERT_TRUE(journal.Discard());  // keeps the library as it is
  EXPECT_EQ(journal.Interrupted(), nullptr);
  EXPECT_EQ(s.Files(), edited);
  EXPECT_NE(edited, before);
  EXPECT_TRUE(EditPlacement(s, journal, 8));
}

// A Colour Replace is marked done without waiting for the library to reach the disk, when it is
// made and when it is redone: a power cut soon after may leave some of its sectors unwritten.
// Undo and redo still give the files back exactly, byte for byte.
TEST(Journal, AColourReplacePartlyLostByAPowerCutIsUndoneAndRedoneExactly) {
  Scene s(2, {PatternRecord(60, 50, 3), PatternRecord(40, 33, 100), PatternRecord(70, 20, 17)});
  const auto before = s.Files();
  {
    Journal journal;
    ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
    ASSERT_TRUE(journal.Begin(s.Library, EditKind::ColourReplace, "images 0–2"));
    ColourMapping mapping;
    mapping.Add(1, 250);
    mapping.Add(9, 3);
    mapping.Add(203, 0);
    ASSERT_TRUE(
        RemapLibrary(s.Library, s.Type, s.Index.Offsets, 0, 2, mapping, nullptr, journal.Log())
            .Outcome);
    ASSERT_TRUE(journal.Finish(s.Library));
  }
  const auto after = s.Files();
  // Every other sector of the library as it was before the edit: those writes never made it.
  const Bytes& former = before.at("lib.wil");
  Bytes lost = after.at("lib.wil");
  ASSERT_GT(lost.size(), 4 * 512u);
  for (size_t at = 512; at < lost.size(); at += 1024) {
    const size_t end = std::min(lost.size(), at + 512);
    std::copy(former.begin() + static_cast<long>(at), former.begin() + static_cast<long>(end),
              lost.begin() + static_cast<long>(at));
  }
  ASSERT_NE(lost, former);
  ASSERT_NE(lost, after.at("lib.wil"));
  for (const char* step : {"the edit", "its redo"}) {
    SCOPED_TRACE(step);
    (void)s.Library.Close();
    WriteFileBytes(s.Dir.File("lib.wil"), lost);
    Journal next;
    s.Reopen(next);
    ASSERT_NE(next.NextUndo(), nullptr);
    ASSERT_TRUE(next.Undo(s.Library));
    EXPECT_EQ(s.Files(), before);
    ASSERT_TRUE(next.Redo(s.Library));
    EXPECT_EQ(s.Files(), after);
  }
}

// What a Colour Replace journals: a few bytes per sector when the mapping can be translated back,
// and never more than the pixel bytes it rewrites (plus the entry's own records) when it cannot.
TEST(Journal, AColourReplaceJournalsNoMoreThanTheBytesItRewrites) {
  const std::vector<TestRecord> records = {PatternRecord(200, 150, 3), PatternRecord(180, 120, 100),
                                           PatternRecord(150, 160, 17)};
  int64_t pixels = 0;
  for (const TestRecord& record : records) pixels += static_cast<int64_t>(record.Pixels.size());
  struct Case {
    const char* Name;
    std::function<uint8_t(int)> Map;
    int64_t MostBytes;
  };
  const Case cases[] = {
      {"every value to another", [](int v) { return static_cast<uint8_t>(255 - v); }, pixels / 10},
      {"sixteen values to one", [](int v) { return static_cast<uint8_t>(v & 0xF0); },
       pixels + 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Scene s(2, records);
    const auto before = s.Files();
    Journal journal;
    ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
    ASSERT_TRUE(journal.Begin(s.Library, EditKind::ColourReplace, c.Name));
    ColourMapping mapping;
    for (int v = 0; v < 256; ++v) mapping.Add(static_cast<uint8_t>(v), c.Map(v));
    ASSERT_TRUE(
        RemapLibrary(s.Library, s.Type, s.Index.Offsets, 0, 2, mapping, nullptr, journal.Log())
            .Outcome);
    ASSERT_TRUE(journal.Finish(s.Library));
    ASSERT_EQ(journal.Entries().size(), 1u);
    EXPECT_LE(journal.Entries().back().Size, c.MostBytes);
    ASSERT_TRUE(journal.Undo(s.Library));
    EXPECT_EQ(s.Files(), before);
  }
}

// A Colour Replace that keeps the former bytes writes them to its entry ahead of each flush, once
// they are 8 MiB. A crash (here: a flush that fails, then the process gone without rolling back)
// at any flush leaves an entry whose written-ahead records the library never saw; the next open
// restores the library exactly, and a whole run is undone and redone exactly.
TEST(Journal, AColourReplaceCutShortAfterWritingAheadIsRestoredExactly) {
  const MemoryTempFolder inMemory;
  std::vector<TestRecord> records;  // 40 MiB of pixels: two flushes, each after writing ahead
  for (uint8_t k = 0; k < 40; ++k) records.push_back(PatternRecord(1024, 1024, k));
  ColourMapping mapping;
  for (int v = 0; v < 256; ++v)
    mapping.Add(static_cast<uint8_t>(v), static_cast<uint8_t>(v & 0xF0));
  const auto edit = [&mapping](Scene& s, Journal& journal) {
    if (Status begun = journal.Begin(s.Library, EditKind::ColourReplace, "all"); !begun) {
      return begun;
    }
    return RemapLibrary(s.Library, s.Type, s.Index.Offsets, 0, s.Index.LastIndex, mapping, nullptr,
                        journal.Log())
        .Outcome;
  };
  FileFaults::SkipFlushes(true);
  Scene s(2, records);
  const auto before = s.Files();
  int64_t flushes = 0;
  {
    Journal journal;
    ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
    FileFaults::Disarm();
    ASSERT_TRUE(edit(s, journal));
    flushes = FileFaults::Count(FileOp::Sync);
    ASSERT_TRUE(journal.Finish(s.Library));
    EXPECT_GT(journal.Entries().back().Size, int64_t{40} << 20);
    const auto after = s.Files();
    ASSERT_NE(after, before);
    ASSERT_TRUE(journal.Undo(s.Library));
    EXPECT_EQ(s.Files(), before);
    ASSERT_TRUE(journal.Redo(s.Library));
    EXPECT_EQ(s.Files(), after);
    ASSERT_TRUE(journal.Undo(s.Library));
    ASSERT_EQ(s.Files(), before);
    ASSERT_TRUE(journal.Forget(s.Library));
  }
  ASSERT_GE(flushes, 2);  // two batches
  for (int64_t n = 1; n <= flushes; ++n) {
    SCOPED_TRACE("flush " + std::to_string(n) + " of " + std::to_string(flushes));
    {
      Journal journal;
      ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
      FileFaults::Arm(FileOp::Sync, n);
      EXPECT_FALSE(edit(s, journal).IsOk());
      FileFaults::Disarm();
    }  // gone without Abandon, as a killed process
    Journal next;
    s.Reopen(next);
    if (next.Interrupted() != nullptr) {
      ASSERT_TRUE(next.RollBack(s.Library));
    }
    EXPECT_EQ(next.Interrupted(), nullptr);
    EXPECT_EQ(s.Files(), before);
  }
  FileFaults::SkipFlushes(false);
}

TEST(Journal, EachLibraryHasItsOwnHistory) {
  Scene a(1);
  Scene b(1);
  Journal first;
  ASSERT_TRUE(first.Open(a.Library, {}, a.State()));
  ASSERT_TRUE(EditPlacement(a, first, 5));
  Journal second;
  ASSERT_TRUE(second.Open(b.Library, {}, a.State()));  // the same state folder
  EXPECT_NE(second.Folder(), first.Folder());
  EXPECT_TRUE(second.Entries().empty());
}

}  // namespace
}  // namespace vorl::test
