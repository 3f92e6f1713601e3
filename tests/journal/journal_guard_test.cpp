// The journal tried as an adversary would: a reader beside a writer, damaged, moved, linked and
// forged entries, a umask that opens everything, two processes at one journal, and the order of
// flushes and writes that makes an edit undoable after a crash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "journal/journal_folder.h"
#include "journal/records/record_frame.h"
#include "journal/records/records.h"
#include "journal_scene.h"

namespace vorl::test {
namespace {

namespace fs = std::filesystem;

// The entry files of a journal folder with their bytes, by name.
std::map<std::string, Bytes> FolderFiles(const std::string& folder) {
  std::map<std::string, Bytes> files;
  if (!fs::exists(folder)) return files;
  for (const auto& item : fs::directory_iterator(folder)) {
    files[item.path().filename().string()] =
        item.is_symlink() ? Bytes{} : ReadFileBytes(item.path().string());
  }
  return files;
}

std::string EntryPath(const Journal& journal, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "/%016d.edit", number);
  return journal.Folder() + name;
}

TEST(JournalGuard, ReadingNeverRemovesOrChangesAnythingAndAnEntryInUseIsListedSo) {
  Scene s(1);
  Journal journal;
  ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
  ASSERT_TRUE(EditPlacement(s, journal, 5));
  const auto edited = s.Files();
  // What a crash or another program may leave: an entry of garbage, and an empty one.
  WriteFileBytes(EntryPath(journal, 2), Bytes(100, 0x5A));
  WriteFileBytes(EntryPath(journal, 3), Bytes{});
  const auto folder = FolderFiles(journal.Folder());
  {
    // Another program is writing entry 1 (an undo holds it exclusively).
    FileStream writer;
    ASSERT_TRUE(writer.Open(EntryPath(journal, 1), FileMode::ReadWrite));
    for (int round = 0; round < 3; ++round) {
      Journal reader;
      ASSERT_TRUE(reader.Open(s.Dir.File("lib.wil"), {}, s.State()));
      ASSERT_EQ(reader.Entries().size(), 3u);
      EXPECT_EQ(reader.Entries()[0].Condition, EntryCondition::InUse);
      EXPECT_EQ(reader.Entries()[1].Condition, EntryCondition::Damaged);
      EXPECT_EQ(reader.Entries()[2].Condition, EntryCondition::Damaged);
      EXPECT_EQ(reader.NextUndo(), nullptr);  // not offered while another program holds it
      EXPECT_EQ(reader.Interrupted(), nullptr);
    }
  }
  EXPECT_EQ(FolderFiles(journal.Folder()), folder);
  EXPECT_EQ(s.Files(), edited);

  // A writer (holding the library) sets the damaged entries aside, never deletes them; they are
  // newer than the edit, so undo stops at them and says which.
  const Status blocked = journal.Undo(s.Library);
  EXPECT_EQ(blocked.Code(), StatusCode::Refused);
  EXPECT_NE(blocked.Message().find("0000000000000003.edit.damaged"), std::string::npos)
      << blocked.Message();
  const auto aside = FolderFiles(journal.Folder());
  EXPECT_EQ(aside.size(), 3u);
  EXPECT_EQ(aside.count("0000000000000002.edit.damaged"), 1u);
  EXPECT_EQ(aside.count("0000000000000003.edit.damaged"), 1u);
  EXPECT_EQ(s.Files(), edited);
  // They never block new edits, and the edits after them are undone as ever.
  ASSERT_TRUE(EditPlacement(s, journal, 6));
  ASSERT_TRUE(journal.Undo(s.Library));
  EXPECT_EQ(s.Files(), edited);
}

// The states a library went through, one per edit; every operation must leave it in one of them.
struct History {
  std::vector<std::map<std::string, Bytes>> States;
  bool Holds(const std::map<std::string, Bytes>& files) const {
    return std::find(States.begin(), States.end(), files) != States.end();
  }
};

enum class Damage { FlipBit, Truncate, ZeroStretch };

// Random damage to one entry of a journal of three edits (a placement, the edit under test, a
// placement), then every way back: roll back, undo until refused, redo until refused, open again.
// The library is only ever in a state one of its edits produced.
class JournalDamage : public ::testing::TestWithParam<size_t> {};

TEST_P(JournalDamage, NeverLeavesTheLibraryInAStateNoEditProduced) {
  const MemoryTempFolder inMemory;
  const EditCase& edit = Edits()[GetParam()];
  std::mt19937 random(static_cast<unsigned>(GetParam() * 7919 + 1));
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Scene s(2);
    edit.SetUp(s);
    History history;
    history.States.push_back(s.Files());
    std::string what;
    {
      Journal journal;
      ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
      ASSERT_TRUE(EditPlacement(s, journal, 11));
      history.States.push_back(s.Files());
      ASSERT_TRUE(JournaledEdit(s, journal, edit));
      history.States.push_back(s.Files());
      ASSERT_TRUE(EditPlacement(s, journal, 12));
      history.States.push_back(s.Files());
      // Some rounds damage an entry that was undone (its kept bytes) instead.
      if (round % 3 == 1) {
        ASSERT_TRUE(journal.Undo(s.Library));
        ASSERT_TRUE(journal.Undo(s.Library));
      }
      const int victim = static_cast<int>(random() % 3) + 1;
      const std::string path = EntryPath(journal, victim);
      Bytes bytes = ReadFileBytes(path);
      ASSERT_FALSE(bytes.empty());
      const size_t at = random() % bytes.size();
      const auto damage = static_cast<Damage>(random() % 3);
      what = "entry " + std::to_string(victim) + ", damage " +
             std::to_string(static_cast<int>(damage)) + " at " + std::to_string(at) + " of " +
             std::to_string(bytes.size());
      switch (damage) {
        case Damage::FlipBit:
          bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
          break;
        case Damage::Truncate:
          bytes.resize(at);
          break;
        case Damage::ZeroStretch:
          std::fill(
              bytes.begin() + static_cast<long>(at),
              bytes.begin() + static_cast<long>(std::min(bytes.size(), at + 1 + random() % 40)),
              uint8_t{0});
          break;
      }
      WriteFileBytes(path, bytes);
    }
    SCOPED_TRACE(what);
    Journal journal;
    s.Reopen(journal);
    ASSERT_TRUE(history.Holds(s.Files()));
    std::vector<uint64_t> damaged;
    for (const JournalEntry& entry : journal.Entries()) {
      if (!entry.Sound()) damaged.push_back(entry.Number);
    }
    // Each step either succeeds, or fails without writing a byte of the library or its index.
    const std::set<std::string> files = {s.Dir.File("lib.wil"), s.Dir.File("lib.wix")};
    const auto attempt = [&](const char* what, const std::function<Status()>& step) {
      FileFaults::StartTrace();
      const Status done = step();
      const std::vector<FileEvent> trace = FileFaults::TakeTrace();
      if (!done) {
        for (const FileEvent& event : trace) {
          EXPECT_FALSE(event.Op == FileOp::Write && files.count(event.Path) != 0)
              << what << " failed (" << done.Message() << ") after writing " << event.Path;
        }
      }
      EXPECT_TRUE(history.Holds(s.Files())) << "after " << what;
      return done.IsOk();
    };
    if (journal.Interrupted() != nullptr) {
      (void)attempt("roll back", [&] { return journal.RollBack(s.Library); });
    }
    for (int step = 0; step < 4; ++step) {
      if (!attempt("undo", [&] { return journal.Undo(s.Library); })) break;
    }
    for (int step = 0; step < 4; ++step) {
      if (!attempt("redo", [&] { return journal.Redo(s.Library); })) break;
    }
    // Nothing damaged was deleted: it is still there, under its name or set aside.
    const auto left = FolderFiles(journal.Folder());
    for (const uint64_t number : damaged) {
      const std::string name =
          EntryPath(journal, static_cast<int>(number)).substr(journal.Folder().size() + 1);
      EXPECT_TRUE(left.count(name) + left.count(name + ".damaged") == 1) << name;
    }
    // And a new edit is never refused because of it.
    Journal next;
    s.Reopen(next);
    if (next.Interrupted() != nullptr) {
      ASSERT_TRUE(next.Discard());
    }
    EXPECT_TRUE(EditPlacement(s, next, 13));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryEdit, JournalDamage, ::testing::Range<size_t>(0, Edits().size()));

// A journal keeps what it parsed of an entry while the entry's file is unchanged. An entry another
// program changed after this journal read it, even without changing its length, is read again:
// its damage is found before anything is written.
TEST(JournalGuard, AnEntryChangedAfterItWasReadIsReadAgain) {
  Scene s(2);
  Journal journal;
  ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
  ASSERT_TRUE(EditPlacement(s, journal, 11));
  const auto before = s.Files();
  ASSERT_TRUE(EditPlacement(s, journal, 12));
  ASSERT_TRUE(journal.Undo(s.Library));  // the newest entry, parsed and kept
  ASSERT_EQ(s.Files(), before);
  const std::string path = EntryPath(journal, 2);
  Bytes bytes = ReadFileBytes(path);
  const std::string library = s.Dir.File("lib.wil");
  const auto named = std::search(bytes.begin(), bytes.end(), library.begin(), library.end());
  ASSERT_NE(named, bytes.end());  // the file record, which only a parse reads
  *(named + 1) ^= 0x01;
  WriteFileBytes(path, bytes);
  const Status redone = journal.Redo(s.Library);
  EXPECT_FALSE(redone.IsOk());
  EXPECT_NE(redone.Message().find("set aside"), std::string::npos) << redone.Message();
  EXPECT_EQ(s.Files(), before);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::exists(path + ".damaged"));
}

TEST(JournalGuard, AnEntryMovedOrLinkedFromAnotherLibrarysFolderIsNeverApplied) {
  Scene a(1);
  Journal journalA;
  ASSERT_TRUE(journalA.Open(a.Library, {}, a.State()));
  ASSERT_TRUE(EditPlacement(a, journalA, 5));
  // B is a copy of A, with its own journal folder in the same state folder.
  const std::string b = a.Dir.File("b.wil");
  WriteFileBytes(b, ReadFileBytes(a.Dir.File("lib.wil")));
  WriteFileBytes(a.Dir.File("b.wix"), ReadFileBytes(a.Dir.File("lib.wix")));
  FileStream libraryB;
  ASSERT_TRUE(libraryB.Open(b, FileMode::ReadWrite));
  Journal journalB;
  ASSERT_TRUE(journalB.Open(libraryB, {}, a.State()));
  ASSERT_NE(journalB.Folder(), journalA.Folder());
  ASSERT_TRUE(fs::create_directories(journalB.Folder()));
  const std::string entryA = EntryPath(journalA, 1);
  const Bytes entryBytes = ReadFileBytes(entryA);
  const auto filesA = a.Files();
  const Bytes bBytes = ReadFileBytes(b);
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "linked" : "copied");
    fs::remove(journalB.Folder() + "/0000000000000001.edit");
    fs::remove(journalB.Folder() + "/0000000000000001.edit.damaged");
    if (link) {
      fs::create_symlink(entryA, journalB.Folder() + "/0000000000000001.edit");
    } else {
      WriteFileBytes(journalB.Folder() + "/0000000000000001.edit", entryBytes);
    }
    const Status undone = journalB.Undo(libraryB);
    EXPECT_FALSE(undone.IsOk());
    ASSERT_EQ(journalB.Entries().size(), 1u);
    EXPECT_EQ(journalB.Entries()[0].Condition, EntryCondition::Damaged);
    EXPECT_EQ(a.Files(), filesA);
    EXPECT_EQ(ReadFileBytes(b), bBytes);
    EXPECT_EQ(ReadFileBytes(entryA), entryBytes);
  }
}

TEST(JournalGuard, FoldersAndEntriesArePrivateWhateverTheUmask) {
  const mode_t former = ::umask(0);
  Scene s(1);
  Journal journal;
  ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
  const bool edited = EditPlacement(s, journal, 5).IsOk();
  ::umask(former);
  ASSERT_TRUE(edited);
  struct stat info {};
  ASSERT_EQ(::stat(journal.Folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const std::string journals = journal.Folder().substr(0, journal.Folder().rfind('/'));
  ASSERT_EQ(::stat(journals.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(EntryPath(journal, 1).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(JournalGuard, ListingCreatesNothingARenamedLibraryKeepsItsHistoryAndForgetDropsIt) {
  Scene s(1);
  Journal lister;
  ASSERT_TRUE(lister.Open(s.Dir.File("lib.wil"), {}, s.State()));
  EXPECT_TRUE(lister.Entries().empty());
  EXPECT_FALSE(fs::exists(s.State()));

  Journal journal;
  ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
  ASSERT_TRUE(EditPlacement(s, journal, 5));
  ASSERT_TRUE(EditPlacement(s, journal, 6));
  (void)s.Library.Close();
  fs::rename(s.Dir.File("lib.wil"), s.Dir.File("renamed.wil"));
  FileStream renamed;
  ASSERT_TRUE(renamed.Open(s.Dir.File("renamed.wil"), FileMode::ReadWrite));
  Journal after;
  ASSERT_TRUE(after.Open(renamed, {}, s.State()));
  ASSERT_EQ(after.Entries().size(), 2u);
  ASSERT_NE(after.NextUndo(), nullptr);
  EXPECT_EQ(after.NextUndo()->Description, "X=6");

  // A new file under the old name does not inherit it.
  WriteFileBytes(s.Dir.File("lib.wil"), ReadFileBytes(s.Dir.File("renamed.wil")));
  Journal stranger;
  ASSERT_TRUE(stranger.Open(s.Dir.File("lib.wil"), {}, s.State()));
  EXPECT_TRUE(stranger.Entries().empty());

  WriteFileBytes(after.Folder() + "/0000000000000009.edit.damaged", Bytes(10, 1));
  ASSERT_TRUE(after.Forget(renamed));
  EXPECT_TRUE(after.Entries().empty());
  EXPECT_FALSE(fs::exists(after.Folder()));
}

// The journal follows the file a program holds, not its name. Renamed with its index while held,
// a merge made before is undone and redone with the index found beside its new name. Replaced
// under its name by a copy of itself (the index beside that name, byte for byte what the merge
// left, now serves the copy), the held file has no name and no index: the merge's undo is refused
// and writes neither the held file nor that index, while an edit of the held library alone is
// still undone in it.
TEST(JournalGuard, TheJournalFollowsTheHeldFileAndNeverWritesTheIndexOfAnotherFile) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced by a copy" : "renamed with its index");
    Scene s(2);
    WriteTestLibrary(s.Dir.File("other.wil"), 2, {PatternRecord(3, 2, 50, 1, 1)});
    Journal journal;
    ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
    const auto before = s.Files();
    const EditCase& merge = Edits().back();
    ASSERT_EQ(merge.Kind, EditKind::Merge);
    ASSERT_TRUE(JournaledEdit(s, journal, merge));
    const auto merged = s.Files();
    const std::string library = s.Dir.File(replaced ? "lib.wil" : "moved.wil");
    const std::string index = s.Dir.File(replaced ? "lib.wix" : "moved.wix");
    if (replaced) {
      WriteFileBytes(s.Dir.File("copy.wil"), merged.at("lib.wil"));
      fs::rename(s.Dir.File("copy.wil"), library);
    } else {
      fs::rename(s.Dir.File("lib.wil"), library);
      fs::rename(s.Dir.File("lib.wix"), index);
    }
    const Status undone = journal.Undo(s.Library);
    if (!replaced) {
      ASSERT_TRUE(undone) << undone.Message();
      EXPECT_EQ(ReadFileBytes(library), before.at("lib.wil"));
      EXPECT_EQ(ReadFileBytes(index), before.at("lib.wix"));
      ASSERT_TRUE(journal.Redo(s.Library));
      EXPECT_EQ(ReadFileBytes(library), merged.at("lib.wil"));
      EXPECT_EQ(ReadFileBytes(index), merged.at("lib.wix"));
      continue;
    }
    EXPECT_EQ(undone.Code(), StatusCode::Refused);
    EXPECT_NE(undone.Message().find("its index file cannot be found"), std::string::npos)
        << undone.Message();
    EXPECT_EQ(ReadFileBytes(index), merged.at("lib.wix"));
    EXPECT_EQ(ReadFileBytes(library), merged.at("lib.wil"));
    // An edit of the held file alone is undone in it; the copy is never written.
    Bytes held(static_cast<size_t>(s.Library.Size()));
    ASSERT_EQ(s.Library.ReadAt(0, held.data(), s.Library.Size()), s.Library.Size());
    ASSERT_TRUE(EditPlacement(s, journal, 77));
    ASSERT_TRUE(journal.Undo(s.Library));
    Bytes now(held.size());
    ASSERT_EQ(s.Library.ReadAt(0, now.data(), s.Library.Size()), s.Library.Size());
    EXPECT_EQ(now, held);
    EXPECT_EQ(ReadFileBytes(library), merged.at("lib.wil"));
    EXPECT_EQ(ReadFileBytes(index), merged.at("lib.wix"));
  }
}

// When the edit next to the one to apply is not found as the journal says (the library was changed
// there since, by another program or an edit made without undo), the refusal says so plainly and
// what the user can do; nothing is written.
TEST(JournalGuard, AChangeWhereTheNextEditChangesTheLibraryIsSaidPlainly) {
  for (const bool redo : {false, true}) {
    SCOPED_TRACE(redo ? "redo" : "undo");
    Scene s(1);
    Journal journal;
    ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
    ASSERT_TRUE(EditPlacement(s, journal, 11));
    ASSERT_TRUE(EditPlacement(s, journal, 12));
    ASSERT_TRUE(journal.Undo(s.Library));
    if (redo) {
      ASSERT_TRUE(journal.Undo(s.Library));
      ASSERT_TRUE(journal.Redo(s.Library));  // X=11 is done again, X=12 waits to be redone
    }
    // An edit made without undo rewrites the placement both edits change.
    ASSERT_TRUE(WritePlacementField(s.Library, s.Index.Offsets[1], PlacementAxis::X, 99));
    const auto files = s.Files();
    const Status refused = redo ? journal.Redo(s.Library) : journal.Undo(s.Library);
    EXPECT_EQ(refused.Code(), StatusCode::Refused);
    const std::string expected =
        redo ? "Cannot redo X=12: since X=11 was made, the library was changed where that edit "
               "changes it, by another program or by an edit made without undo. Redoing X=12 on "
               "top of that change could leave the library as no edit left it, so nothing was "
               "written. The library stays as it is, and new edits can be undone as usual. To "
               "redo X=12, first take that change back."
             : "Cannot undo X=11: since X=12 was undone, the library was changed where that edit "
               "changes it, by another program or by an edit made without undo. Undoing X=11 on "
               "top of that change could leave the library as no edit left it, so nothing was "
               "written. The library stays as it is, and new edits can be undone as usual. To "
               "undo X=11, first take that change back.";
    EXPECT_EQ(refused.Message(), expected);
    EXPECT_EQ(s.Files(), files);
  }
}

// The limits hold for the state folder as a whole, kept bytes of undone edits included; the
// journals of libraries that are gone (their name now another file, or nothing for a month) are
// removed, while that of a library gone lately (perhaps renamed) is kept as long as there is room
// for it. When there is not, it goes before any edit of a library that is there.
TEST(JournalGuard, LimitsHoldForTheWholeStateFolderAndJournalsOfGoneLibrariesAreRemoved) {
  Scene a(1);
  Scene replaced(1);
  Scene gone(1);
  Scene lately(1);
  const std::string state = a.State();
  std::vector<std::string> folders;
  for (Scene* s : {&a, &replaced, &gone, &lately}) {
    Journal journal;
    ASSERT_TRUE(journal.Open(s->Library, {}, state));
    ASSERT_TRUE(EditPlacement(*s, journal, 1));
    ASSERT_TRUE(EditPlacement(*s, journal, 2));
    folders.push_back(journal.Folder());
    (void)s->Library.Close();  // no program holds them now
  }
  WriteFileBytes(replaced.Dir.File("new.wil"), ReadFileBytes(replaced.Dir.File("lib.wil")));
  fs::rename(replaced.Dir.File("new.wil"), replaced.Dir.File("lib.wil"));
  fs::remove(gone.Dir.File("lib.wil"));
  fs::remove(lately.Dir.File("lib.wil"));
  const auto monthAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 40);
  for (const auto& item : fs::directory_iterator(folders[2])) {
    fs::last_write_time(item.path(), monthAgo);
  }
  const auto entryBytes =
      static_cast<int64_t>(fs::file_size(folders[0] + "/0000000000000001.edit"));
  // The look for journals of gone libraries is made once a day: made due now.
  fs::remove(fs::path(folders[0]).parent_path() / ".checked");
  const auto total = [&folders] {
    int64_t bytes = 0;
    for (const auto& item : fs::recursive_directory_iterator(fs::path(folders[0]).parent_path())) {
      if (item.is_regular_file() &&
          item.path().filename().string().find(".edit") != std::string::npos) {
        bytes += static_cast<int64_t>(item.file_size());
      }
    }
    return bytes;
  };
  // A new library: room for every journal left.
  Scene b(1);
  Journal journal;
  ASSERT_TRUE(journal.Open(b.Library, {20, 5 * entryBytes + entryBytes / 2}, state));
  ASSERT_TRUE(EditPlacement(b, journal, 7));
  EXPECT_TRUE(fs::exists(folders[0]));
  EXPECT_FALSE(fs::exists(folders[1])) << "the library's name is another file now";
  EXPECT_FALSE(fs::exists(folders[2])) << "gone for a month";
  EXPECT_TRUE(fs::exists(folders[3])) << "gone lately: perhaps renamed";
  EXPECT_LE(total(), 5 * entryBytes + entryBytes / 2);
  // Its own journal stays within the limit, but not the state folder: the journal whose library
  // cannot be found goes, the edits of the library that is there stay.
  journal.SetLimits({20, 4 * entryBytes + entryBytes / 2});
  ASSERT_TRUE(EditPlacement(b, journal, 8));
  EXPECT_FALSE(fs::exists(folders[3]));
  EXPECT_TRUE(fs::exists(folders[0] + "/0000000000000001.edit"));
  EXPECT_TRUE(fs::exists(folders[0] + "/0000000000000002.edit"));
  EXPECT_LE(total(), 4 * entryBytes + entryBytes / 2);
  EXPECT_EQ(journal.Entries().size(), 2u);
  // Tighter still: this library's oldest edit goes, then the other library's oldest; its newest
  // is kept.
  journal.SetLimits({20, 2 * entryBytes + entryBytes / 2});
  ASSERT_TRUE(EditPlacement(b, journal, 9));
  EXPECT_LE(total(), 2 * entryBytes + entryBytes / 2);
  EXPECT_EQ(journal.Entries().size(), 1u);
  EXPECT_EQ(journal.Entries()[0].Description, "X=9");
}

// An edit that writes one stretch twice (the second time with the bytes it already holds): undo
// puts back the bytes from before the first write, the replaced bytes going back newest first.
TEST(JournalGuard, UndoPutsBackReplacedBytesNewestFirst) {
  Scene s(1);
  const auto before = s.Files();
  Journal journal;
  ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
  ASSERT_TRUE(journal.Begin(s.Library, EditKind::Placement, "twice"));
  const int64_t at = s.Index.Offsets[1];
  Bytes first(4);
  ASSERT_EQ(s.Library.ReadAt(at, first.data(), 4), 4);
  const Bytes second = {1, 2, 3, 4};
  const Bytes third = second;
  ASSERT_TRUE(journal.Log()->Replacing(s.Library, at, first, second));
  ASSERT_TRUE(journal.Log()->Flush());
  ASSERT_TRUE(s.Library.WriteAt(at, second.data(), 4));
  ASSERT_TRUE(journal.Log()->Replacing(s.Library, at, second, third));
  ASSERT_TRUE(journal.Log()->Flush());
  ASSERT_TRUE(s.Library.WriteAt(at, third.data(), 4));
  ASSERT_TRUE(journal.Finish(s.Library));
  ASSERT_TRUE(journal.Undo(s.Library));
  EXPECT_EQ(s.Files(), before);
}

// Records of no payload (a torn write, or damage) are read without copying through a null pointer
// (the sanitizer build stops on that): a piece cut short at the end is the torn end of an undo and
// ignored; a mark of no payload, whole and checked, is damage and never applied.
TEST(JournalGuard, ZeroLengthRecordsAreReadSafely) {
  for (const uint32_t type : {records::kAfterRecord, records::kMarkRecord}) {
    SCOPED_TRACE(type);
    Scene s(1);
    const auto before = s.Files();
    std::string path;
    {
      Journal journal;
      ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
      ASSERT_TRUE(EditPlacement(s, journal, 5));
      path = EntryPath(journal, 1);
    }
    const auto edited = s.Files();
    Bytes bytes = ReadFileBytes(path);
    std::vector<uint8_t> record;
    records::AppendRecord(record, 0, type, std::span<const uint8_t>{});
    bytes.insert(bytes.end(), record.begin(), record.end());
    WriteFileBytes(path, bytes);
    Journal journal;
    s.Reopen(journal);
    if (type == records::kAfterRecord) {
      ASSERT_NE(journal.NextUndo(), nullptr);
      ASSERT_TRUE(journal.Undo(s.Library));
      EXPECT_EQ(s.Files(), before);
    } else {
      ASSERT_EQ(journal.Entries().size(), 1u);
      EXPECT_EQ(journal.Entries()[0].Condition, EntryCondition::Damaged);
      EXPECT_FALSE(journal.Undo(s.Library).IsOk());
      EXPECT_EQ(s.Files(), edited);
    }
  }
}

// A new edit drops the edits that were undone (they can no longer be redone), but a damaged entry
// is set aside and kept, never deleted, whatever state its records told before the damage.
TEST(JournalGuard, ANewEditDropsTheUndoneEditsButNeverADamagedOne) {
  Scene s(1);
  {
    Journal journal;
    ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
    for (const int16_t value : {5, 6, 7}) {
      ASSERT_TRUE(EditPlacement(s, journal, value));
    }
    ASSERT_TRUE(journal.Undo(s.Library));
    ASSERT_TRUE(journal.Undo(s.Library));
    // A whole record out of place after the last mark of X=6: damaged, though read as undone.
    const std::string path = EntryPath(journal, 2);
    Bytes bytes = ReadFileBytes(path);
    records::AppendRecord(bytes, 0, records::kMarkRecord, std::span<const uint8_t>{});
    WriteFileBytes(path, bytes);
  }
  Journal journal;
  s.Reopen(journal);
  ASSERT_EQ(journal.Entries().size(), 3u);
  EXPECT_EQ(journal.Entries()[1].Condition, EntryCondition::Damaged);
  EXPECT_EQ(journal.Entries()[1].State, EntryState::Undone);
  EXPECT_TRUE(journal.Entries()[2].Sound());
  EXPECT_EQ(journal.Entries()[2].State, EntryState::Undone);
  ASSERT_TRUE(EditPlacement(s, journal, 8));
  const auto folder = FolderFiles(journal.Folder());
  EXPECT_EQ(folder.count("0000000000000002.edit.damaged"), 1u) << "the damaged entry was deleted";
  EXPECT_EQ(folder.count("0000000000000003.edit"), 0u) << "the undone edit was kept";
  ASSERT_EQ(journal.Entries().size(), 3u);
  EXPECT_EQ(journal.Entries()[2].Description, "X=8");
}

// A forged entry of 4 GiB is listed as damaged from its first bytes: nothing of the rest is read.
TEST(JournalGuard, AForgedHugeEntryIsNotRead) {
  Scene s(1);
  Journal journal;
  ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
  ASSERT_TRUE(EditPlacement(s, journal, 5));
  const std::string path = EntryPath(journal, 2);
  {
    std::vector<uint8_t> record;
    records::AppendRecord(record, 0, records::kHeaderRecord, Bytes(40, 1));
    WriteFileBytes(path, record);
    fs::resize_file(path, (uint64_t{1} << 32) + 77);
  }
  FileFaults::Disarm();
  Journal lister;
  ASSERT_TRUE(lister.Open(s.Dir.File("lib.wil"), {}, s.State()));
  EXPECT_LT(FileFaults::Count(FileOp::Read), 20);
  ASSERT_EQ(lister.Entries().size(), 2u);
  EXPECT_EQ(lister.Entries()[1].Condition, EntryCondition::Damaged);
  fs::remove(path);
}

// A real entry grown by a huge hole of zeros (truncate -s 8T on it) is read at once: zeros after
// the done record are no record, so the reader, walking back from the end for a whole mark, stops
// at the first of them instead of stepping through them all. What follows the done record without
// a whole mark after it is the torn end of an undo cut short, so the edit is still undone whole.
TEST(JournalGuard, AnEntryGrownByAHugeHoleIsReadAtOnce) {
  Scene s(1);
  const auto before = s.Files();
  std::string path;
  {
    Journal journal;
    ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
    ASSERT_TRUE(EditPlacement(s, journal, 5));
    path = EntryPath(journal, 1);
  }
  fs::resize_file(path, uint64_t{1} << 40);
  FileFaults::Disarm();
  Journal journal;
  s.Reopen(journal);
  EXPECT_LT(FileFaults::Count(FileOp::Read), 200);
  ASSERT_EQ(journal.Entries().size(), 1u);
  ASSERT_NE(journal.NextUndo(), nullptr);
  ASSERT_TRUE(journal.Undo(s.Library));
  EXPECT_EQ(s.Files(), before);
  fs::remove(path);
}

// A huge sparse file put among the entries (truncate -s 1T) takes no room on the disk, so it does
// not count against the limits: the library's real history stays, and so does the file.
TEST(JournalGuard, AHugeSparseFileAmongTheEntriesDoesNotPushOutTheHistory) {
  Scene s(1);
  Journal journal;
  ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
  ASSERT_TRUE(EditPlacement(s, journal, 5));
  ASSERT_TRUE(EditPlacement(s, journal, 6));
  const std::string sparse = EntryPath(journal, 3);
  WriteFileBytes(sparse, Bytes(100, 0x5A));
  fs::resize_file(sparse, uint64_t{1} << 40);
  Journal writer;
  s.Reopen(writer);
  ASSERT_TRUE(EditPlacement(s, writer, 7));
  EXPECT_TRUE(fs::exists(EntryPath(journal, 1)));
  EXPECT_TRUE(fs::exists(EntryPath(journal, 2)));
  EXPECT_TRUE(fs::exists(sparse + kDamagedSuffix));
  fs::remove(sparse + kDamagedSuffix);
}

// Every write of an edit to the library or its index comes after a flush of the journal entry
// that followed the entry's last write: a crash then always finds the way back on disk.
TEST(JournalGuard, EveryLibraryWriteFollowsAFlushOfItsEntry) {
  for (const EditCase& edit : Edits()) {
    SCOPED_TRACE(edit.Name);
    Scene s(2);
    edit.SetUp(s);
    Journal journal;
    ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
    FileFaults::StartTrace();
    const Status edited = JournaledEdit(s, journal, edit);
    const std::vector<FileEvent> trace = FileFaults::TakeTrace();
    ASSERT_TRUE(edited);
    const std::string entry = EntryPath(journal, 1);
    const std::set<std::string> files = {s.Dir.File("lib.wil"), s.Dir.File("lib.wix")};
    bool entryFlushed = true;
    int libraryWrites = 0;
    for (const FileEvent& event : trace) {
      if (event.Path == entry && event.Op == FileOp::Write) entryFlushed = false;
      if (event.Path == entry && event.Op == FileOp::Sync) entryFlushed = true;
      if (files.count(event.Path) != 0 && event.Op == FileOp::Write) {
        ++libraryWrites;
        EXPECT_TRUE(entryFlushed) << "a write to " << event.Path << " before the entry's flush";
      }
    }
    EXPECT_GT(libraryWrites, 0);
  }
}

// An edit not wholly translated through tables (a placement edit, an import, a merge) is on disk
// before its entry says it is done: every file it wrote is flushed after its last write and before
// the entry is written again (its done record). A crash then never finds an entry marked done
// whose edit the disk lost.
TEST(JournalGuard, AnEditIsFlushedBeforeItsEntrySaysItIsDone) {
  for (const EditCase& edit : Edits()) {
    if (edit.Kind == EditKind::ColourReplace) continue;  // told sector by sector: see JournalSettle
    SCOPED_TRACE(edit.Name);
    Scene s(2);
    edit.SetUp(s);
    Journal journal;
    ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
    FileFaults::StartTrace();
    const Status edited = JournaledEdit(s, journal, edit);
    const std::vector<FileEvent> trace = FileFaults::TakeTrace();
    ASSERT_TRUE(edited);
    const std::string entry = EntryPath(journal, 1);
    const std::set<std::string> files = {s.Dir.File("lib.wil"), s.Dir.File("lib.wix")};
    size_t lastWrite = trace.size();
    for (size_t at = 0; at < trace.size(); ++at) {
      if (trace[at].Op == FileOp::Write && files.count(trace[at].Path) != 0) lastWrite = at;
    }
    ASSERT_LT(lastWrite, trace.size());
    std::set<std::string> written;
    for (size_t at = 0; at <= lastWrite; ++at) {
      if (trace[at].Op == FileOp::Write && files.count(trace[at].Path) != 0) {
        written.insert(trace[at].Path);
      }
    }
    size_t done = lastWrite + 1;
    while (done < trace.size() && !(trace[done].Path == entry && trace[done].Op == FileOp::Write)) {
      ++done;
    }
    ASSERT_LT(done, trace.size()) << "the entry was not written after the edit";
    for (const std::string& file : written) {
      const bool flushed =
          std::any_of(trace.begin() + static_cast<long>(lastWrite) + 1,
                      trace.begin() + static_cast<long>(done), [&file](const FileEvent& event) {
                        return event.Op == FileOp::Sync && event.Path == file;
                      });
      EXPECT_TRUE(flushed) << file << " is not flushed before the entry says the edit is done";
    }
  }
}

// Two processes take turns at one library and its journal (edits, undo and redo, listings in
// between): no entry is lost or damaged.
TEST(JournalGuard, TwoProcessesAtOneJournalLoseNoEntry) {
  Scene s(1);
  const std::string path = s.Dir.File("lib.wil");
  (void)s.Library.Close();
  const JournalLimits limits{1000, int64_t{1} << 30};
  constexpr int kEdits = 15;
  const auto work = [&](int16_t base) {
    int made = 0;
    for (int n = 0; n < kEdits; ++n) {
      // A listing beside the other process's work.
      Journal lister;
      if (!lister.Open(path, limits, s.State())) return -1;
      FileStream library;
      int type = 0;
      for (int attempt = 0; !OpenLibraryStream(path, FileMode::ReadWrite, library, type);
           ++attempt) {
        if (attempt > 20000) return -1;
        ::usleep(200);  // the other process holds it
      }
      LibraryIndex index;
      if (!WalkLibrary(library, type, index)) return -1;
      Journal journal;
      if (!journal.Open(library, limits, s.State())) return -1;
      if (!journal.Begin(library, EditKind::Placement, "X")) return -1;
      if (!WritePlacementField(library, index.Offsets[1], PlacementAxis::X,
                               static_cast<int16_t>(base + n), journal.Log())) {
        return -1;
      }
      if (!journal.Finish(library)) return -1;
      if (n % 3 == 0 && (!journal.Undo(library) || !journal.Redo(library))) return -1;
      ++made;
    }
    return made;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(work(1000) == kEdits ? 0 : 1);
  const int made = work(2000);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(made, kEdits);
  Journal journal;
  ASSERT_TRUE(journal.Open(path, limits, s.State()));
  ASSERT_EQ(journal.Entries().size(), size_t{2 * kEdits});
  for (const JournalEntry& entry : journal.Entries()) {
    EXPECT_TRUE(entry.Sound()) << entry.FilePath << ": " << entry.Problem;
    EXPECT_EQ(entry.State, EntryState::Done);
  }
}

// An edit stopped (Ctrl+C, a kill) after it began but before its first note reached the disk
// leaves no entry at all: an empty one would count as damaged, and undo would stop there.
TEST(JournalGuard, AnEditStoppedBeforeItsFirstFlushLeavesNoEntryInTheWayOfUndo) {
  Scene s(1);
  const auto before = s.Files();
  const int64_t at = s.Index.Offsets[1];
  {
    Journal journal;
    ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
    ASSERT_TRUE(journal.Begin(s.Library, EditKind::Placement, "first"));
    Bytes old(4);
    ASSERT_EQ(s.Library.ReadAt(at, old.data(), 4), 4);
    const Bytes now = {9, 8, 7, 6};
    ASSERT_TRUE(journal.Log()->Replacing(s.Library, at, old, now));
    ASSERT_TRUE(journal.Log()->Flush());
    ASSERT_TRUE(s.Library.WriteAt(at, now.data(), 4));
    ASSERT_TRUE(journal.Finish(s.Library));
    ASSERT_TRUE(journal.Begin(s.Library, EditKind::Placement, "second"));
    // Stopped here: the process ends (its files close) without another word.
  }
  const auto edited = s.Files();
  Journal journal;
  s.Reopen(journal);
  const auto files = FolderFiles(journal.Folder());
  EXPECT_EQ(files.count("0000000000000002.edit"), 0u) << "the stopped edit left a file";
  ASSERT_EQ(journal.Entries().size(), 1u);
  EXPECT_TRUE(journal.Entries()[0].Sound()) << journal.Entries()[0].Problem;
  ASSERT_TRUE(journal.Undo(s.Library));
  EXPECT_EQ(s.Files(), before);
  EXPECT_NE(edited, before);
}

}  // namespace
}  // namespace vorl::test

namespace vorl::test {
namespace {

// The cases of the two tests below: both forms of record (hashes per sector, and the former bytes
// themselves), each read by an undo and by a redo.
struct ReplaceCase {
  const char* Name;
  int Map;  // 0: every value to another, 1: sixteen values to one
  bool Redo;
};
constexpr ReplaceCase kReplaceCases[] = {{"hashes, undo", 0, false},
                                         {"hashes, redo", 0, true},
                                         {"former bytes, undo", 1, false},
                                         {"former bytes, redo", 1, true}};

// What a Colour Replace left in the journal: its entry's file and its translated stretches.
struct Replaced {
  std::string Path;
  std::vector<JournalPiece> Stretches;
};

// A Colour Replace of every image of `s` recorded in `journal`, taken back when the case redoes it.
void ReplaceEverything(Scene& s, Journal& journal, const ReplaceCase& c, Replaced& replaced) {
  ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
  ASSERT_TRUE(journal.Begin(s.Library, EditKind::ColourReplace, "all"));
  ColourMapping mapping;
  for (int v = 0; v < 256; ++v) {
    mapping.Add(static_cast<uint8_t>(v), static_cast<uint8_t>(c.Map == 0 ? 255 - v : v & 0xF0));
  }
  ASSERT_TRUE(RemapLibrary(s.Library, s.Type, s.Index.Offsets, 0, s.Index.LastIndex, mapping,
                           nullptr, journal.Log())
                  .Outcome);
  ASSERT_TRUE(journal.Finish(s.Library));
  if (c.Redo) {
    ASSERT_TRUE(journal.Undo(s.Library));
  }
  const JournalEntry& entry = journal.Entries().back();
  replaced.Path = entry.FilePath;
  for (const JournalPiece& piece : entry.Before) {
    if (piece.Translated) replaced.Stretches.push_back(piece);
  }
}

// Six records of `width` × `height` pixels, each of its own pattern.
std::vector<TestRecord> SixRecords(uint16_t width, uint16_t height) {
  std::vector<TestRecord> records;
  for (uint8_t k = 0; k < 6; ++k) records.push_back(PatternRecord(width, height, k));
  return records;
}

// Flips a bit of the bytes `piece`'s record keeps in the entry at `path`.
void DamageRecord(const std::string& path, const JournalPiece& piece) {
  Bytes bytes = ReadFileBytes(path);
  bytes[static_cast<size_t>(piece.RecordAt + piece.RecordSize - 24)] ^= 0x10;
  WriteFileBytes(path, bytes);
}

// The undo or redo of the case; no library byte may be written by it.
Status StepWritingNothing(Scene& s, Journal& journal, const ReplaceCase& c) {
  FileFaults::StartTrace();
  const Status step = c.Redo ? journal.Redo(s.Library) : journal.Undo(s.Library);
  const std::vector<FileEvent> trace = FileFaults::TakeTrace();
  for (const FileEvent& event : trace) {
    EXPECT_FALSE(event.Op == FileOp::Write && event.Path == s.Dir.File("lib.wil"));
  }
  return step;
}

// A Colour Replace whose record of a stretch in the middle of the library is damaged: the undo
// (or redo) that reads it finds it before a byte of the library is written, sets the entry aside
// and names it.
TEST(JournalGuard, ADamagedStretchRecordIsSetAsideBeforeAnythingIsWritten) {
  const MemoryTempFolder inMemory;
  for (const ReplaceCase& c : kReplaceCases) {
    SCOPED_TRACE(c.Name);
    Scene s(2, SixRecords(300, 200));
    Journal journal;
    Replaced replaced;
    ASSERT_NO_FATAL_FAILURE(ReplaceEverything(s, journal, c, replaced));
    const std::vector<JournalPiece>& stretches = replaced.Stretches;
    ASSERT_GE(stretches.size(), 3u);
    const std::string& path = replaced.Path;
    DamageRecord(path, stretches[stretches.size() / 2]);
    const auto files = s.Files();

    const Status refused = StepWritingNothing(s, journal, c);
    EXPECT_EQ(refused.Code(), StatusCode::InvalidData) << refused.Message();
    EXPECT_NE(refused.Message().find(path + ".damaged"), std::string::npos) << refused.Message();
    EXPECT_EQ(s.Files(), files);
    EXPECT_TRUE(fs::exists(path + ".damaged"));
    EXPECT_FALSE(fs::exists(path));
  }
}

// A Colour Replace whose record of a stretch says, damaged, that the stretch is a terabyte long:
// the entry is taken as damaged when it is read, before a stretch that long is read or held, and
// neither undo nor redo writes anything.
TEST(JournalGuard, AStretchRecordWithADamagedLengthIsDamageNotARead) {
  const MemoryTempFolder inMemory;
  for (const ReplaceCase& c : kReplaceCases) {
    SCOPED_TRACE(c.Name);
    Scene s(2, SixRecords(300, 200));
    {
      Journal journal;
      Replaced replaced;
      ASSERT_NO_FATAL_FAILURE(ReplaceEverything(s, journal, c, replaced));
      ASSERT_FALSE(replaced.Stretches.empty());
      Bytes bytes = ReadFileBytes(replaced.Path);
      // The stretch's head rewritten in place, its checksum left as it was.
      uint8_t* head = bytes.data() + replaced.Stretches.front().RecordAt + records::kHeadBytes;
      records::TranslatedHead read;
      ASSERT_TRUE(records::DecodeFields(
          std::span<const uint8_t>(head, records::kTranslatedHeadBytes), read));
      ASSERT_EQ(read.Length, replaced.Stretches.front().Length);
      read.Length = int64_t{1} << 40;
      records::StoreFields(read, head);
      WriteFileBytes(replaced.Path, bytes);
    }
    const auto files = s.Files();
    Journal journal;
    s.Reopen(journal);
    ASSERT_EQ(journal.Entries().size(), 1u);
    EXPECT_EQ(journal.Entries()[0].Condition, EntryCondition::Damaged);
    EXPECT_EQ(c.Redo ? journal.NextRedo() : journal.NextUndo(), nullptr);
    EXPECT_FALSE(StepWritingNothing(s, journal, c));
    EXPECT_EQ(s.Files(), files);
  }
}

// A Colour Replace whose first stretch was changed in the library since, and whose record of the
// last stretch is damaged: the undo (or redo) is refused for the change, which comes first; the
// entry is not set aside for the damage further on, and nothing is written. The stretches fill
// more than one span of a check (1 MiB).
TEST(JournalGuard, AChangeFoundBeforeADamagedRecordRefusesWithoutSettingTheEntryAside) {
  const MemoryTempFolder inMemory;
  for (const ReplaceCase& c : kReplaceCases) {
    SCOPED_TRACE(c.Name);
    Scene s(2, SixRecords(600, 400));
    Journal journal;
    Replaced replaced;
    ASSERT_NO_FATAL_FAILURE(ReplaceEverything(s, journal, c, replaced));
    const std::vector<JournalPiece>& stretches = replaced.Stretches;
    ASSERT_GE(stretches.size(), 6u);
    ASSERT_GT(stretches.back().Offset - stretches.front().Offset, int64_t{1} << 20);
    const std::string& path = replaced.Path;
    DamageRecord(path, stretches.back());
    (void)s.Library.Close();
    Bytes library = ReadFileBytes(s.Dir.File("lib.wil"));
    library[static_cast<size_t>(stretches.front().Offset + 1000)] ^= 0x01;  // another program
    WriteFileBytes(s.Dir.File("lib.wil"), library);
    s.Open();
    const auto files = s.Files();

    const Status refused = StepWritingNothing(s, journal, c);
    EXPECT_EQ(refused.Code(), StatusCode::Refused) << refused.Message();
    EXPECT_NE(refused.Message().find("was changed by another program"), std::string::npos)
        << refused.Message();
    EXPECT_EQ(s.Files(), files);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + ".damaged"));
  }
}

}  // namespace
}  // namespace vorl::test
