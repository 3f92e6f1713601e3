// The state folder as a whole: the limit holds for the journals of every library together, the
// journals whose library cannot be found go first, and nothing put among the journals (a FIFO, a
// link, a sparse file) makes an edit wait or pushes the history out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "journal_scene.h"

namespace vorl::test {
namespace {

namespace fs = std::filesystem;

// The room a file takes on the disk, as the limit counts it.
int64_t Room(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return std::min<int64_t>(info.st_size, int64_t{info.st_blocks} * 512);
}

// What the journals of a state folder take together.
int64_t StateRoom(const std::string& state) {
  int64_t total = 0;
  for (const auto& item : fs::recursive_directory_iterator(state)) {
    total += Room(item.path().string());
  }
  return total;
}

std::string Entry(const Journal& journal, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "/%016d.edit", number);
  return journal.Folder() + name;
}

std::string Journals(const Journal& journal) {
  return fs::path(journal.Folder()).parent_path().string();
}

void SetAge(const std::string& path, int days) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * days));
}

// A library of its own in the state folder `state`, edited `edits` times and let go.
struct Other {
  Other(const std::string& state, int edits) {
    Journal journal;
    EXPECT_TRUE(journal.Open(S.Library, {}, state));
    for (int16_t n = 1; n <= edits; ++n) EXPECT_TRUE(EditPlacement(S, journal, n));
    Folder = journal.Folder();
    (void)S.Library.Close();
  }
  std::string EntryPath(int number) const {
    char name[32];
    std::snprintf(name, sizeof name, "/%016d.edit", number);
    return Folder + name;
  }
  Scene S{1};
  std::string Folder;
};

// A Colour Replace of every image that keeps the former pixel bytes (sixteen values to one, whose
// low bits are `low`): an entry about as large as the pixels.
Status KeepingReplace(Scene& s, Journal& journal, uint8_t low = 0) {
  if (Status begun = journal.Begin(s.Library, EditKind::ColourReplace, "all"); !begun) return begun;
  ColourMapping mapping;
  for (int v = 0; v < 256; ++v) {
    mapping.Add(static_cast<uint8_t>(v), static_cast<uint8_t>((v & 0xF0) | low));
  }
  if (Status made = RemapLibrary(s.Library, s.Type, s.Index.Offsets, 0, s.Index.LastIndex, mapping,
                                 nullptr, journal.Log())
                        .Outcome;
      !made) {
    return made;
  }
  return journal.Finish(s.Library);
}

// Over the limit, the journals whose library cannot be found go first, oldest edit first, before
// any edit of a library that is there, this one's included. Of them, an entry another program has
// open, and one left unsettled in this boot (its library's writes may not be on the disk yet),
// are kept.
TEST(JournalState, OverTheLimitJournalsWhoseLibraryCannotBeFoundGoFirstOldestFirst) {
  Scene b(1);
  const std::string state = b.State();
  Other live(state, 1);  // a library still there, with its only edit
  Other lost1(state, 2);
  Other lost2(state, 1);
  Scene lost3(2, {PatternRecord(60, 50, 3), PatternRecord(40, 33, 100)});
  std::string unsettled;
  {
    Journal journal;
    ASSERT_TRUE(journal.Open(lost3.Library, {}, state));
    ASSERT_TRUE(KeepingReplace(lost3, journal));
    ASSERT_FALSE(journal.Entries().back().UnsettledBoot.empty());
    unsettled = Entry(journal, 1);
  }  // let go without settling, as a program still running elsewhere
  (void)lost3.Library.Close();
  fs::remove(lost1.S.Dir.File("lib.wil"));
  fs::rename(lost2.S.Dir.File("lib.wil"), lost2.S.Dir.File("renamed.wil"));
  fs::remove(lost3.Dir.File("lib.wil"));
  SetAge(unsettled, 4);
  SetAge(lost1.EntryPath(1), 3);
  SetAge(lost2.EntryPath(1), 2);
  SetAge(lost1.EntryPath(2), 1);

  Journal journal;
  ASSERT_TRUE(journal.Open(b.Library, {}, state));
  ASSERT_TRUE(EditPlacement(b, journal, 1));
  const int64_t entry = Room(Entry(journal, 1));
  // Room for everything but two of the lost edits: the next edit must drop them.
  const int64_t limit =
      StateRoom(state) + entry - Room(lost1.EntryPath(1)) - Room(lost1.EntryPath(2)) + entry / 2;
  journal.SetLimits({20, limit});
  {
    FileStream inUse;  // another program reads (or writes) this entry now
    ASSERT_TRUE(inUse.Open(lost2.EntryPath(1), FileMode::ReadWrite));
    ASSERT_TRUE(EditPlacement(b, journal, 2));
  }
  EXPECT_TRUE(fs::exists(unsettled)) << "unsettled in this boot";
  EXPECT_FALSE(fs::exists(lost1.EntryPath(1)));
  EXPECT_TRUE(fs::exists(lost2.EntryPath(1))) << "in use";
  EXPECT_FALSE(fs::exists(lost1.EntryPath(2)));
  EXPECT_FALSE(fs::exists(lost1.Folder)) << "emptied";
  EXPECT_TRUE(fs::exists(live.EntryPath(1))) << "the only edit of a library that is there";
  ASSERT_EQ(journal.Entries().size(), 2u);
  EXPECT_LE(StateRoom(state), limit);
}

// The limit counts the room an entry takes on the disk: a huge sparse file among any library's
// entries (truncate -s 1T) takes none, and pushes no edit of any library out. The whole state
// folder is measured (its count is due again).
TEST(JournalState, AHugeSparseFileInAnyJournalPushesNoHistoryOut) {
  const char* const places[] = {"this library's", "another library's", "a lost library's"};
  for (int place = 0; place < 3; ++place) {
    SCOPED_TRACE(places[place]);
    Scene a(1);
    const std::string state = a.State();
    Other other(state, 1);
    Other lost(state, 1);
    fs::remove(lost.S.Dir.File("lib.wil"));
    Journal journal;
    ASSERT_TRUE(journal.Open(a.Library, {}, state));
    ASSERT_TRUE(EditPlacement(a, journal, 1));
    ASSERT_TRUE(EditPlacement(a, journal, 2));
    const std::string folder =
        place == 0 ? journal.Folder() : (place == 1 ? other.Folder : lost.Folder);
    const std::string sparse = folder + "/0000000000000000.edit";
    WriteFileBytes(sparse, Bytes(100, 0x5A));
    fs::resize_file(sparse, uint64_t{1} << 40);
    fs::remove(Journals(journal) + "/.measured");
    ASSERT_TRUE(EditPlacement(a, journal, 3));
    EXPECT_EQ(journal.Entries().size(), place == 0 ? 4u : 3u);
    EXPECT_TRUE(fs::exists(Entry(journal, 1)));
    EXPECT_TRUE(fs::exists(other.EntryPath(1)));
    EXPECT_TRUE(fs::exists(lost.EntryPath(1)));
    fs::remove(place == 0 ? sparse + ".damaged" : sparse);
  }
}

// The bytes an undo keeps (for a redo) count toward the limit as an edit's do: when they take the
// state folder over it, the oldest edits of another library go, and the undone edit is kept.
TEST(JournalState, TheBytesAnUndoKeepsAreBoundedByTheLimit) {
  Scene a(2);
  const std::string state = a.State();
  Scene other(2, {PatternRecord(200, 150, 3), PatternRecord(150, 100, 9)});
  {
    Journal journal;
    ASSERT_TRUE(journal.Open(other.Library, {}, state));
    ASSERT_TRUE(KeepingReplace(other, journal, 0));
    ASSERT_TRUE(KeepingReplace(other, journal, 1));
    ASSERT_EQ(journal.Entries().size(), 2u);
    ASSERT_TRUE(journal.Settle(other.Library));
    (void)other.Library.Close();
  }
  // The undo of a merge keeps the bytes it appended.
  const std::string merged = a.Dir.File("merged.wil");
  WriteTestLibrary(merged, 2, {PatternRecord(200, 150, 40)});
  Journal journal;
  ASSERT_TRUE(journal.Open(a.Library, {}, state));
  ASSERT_TRUE(journal.Begin(a.Library, EditKind::Merge, "merge"));
  ASSERT_EQ(
      MergeLibrary(a.Library, 2, a.Dir.File("lib.wil"), merged, nullptr, journal.Log()).Outcome,
      MergeOutcome::Merged);
  ASSERT_TRUE(journal.Finish(a.Library));
  const int64_t appended = static_cast<int64_t>(fs::file_size(merged));
  const int64_t limit = StateRoom(state) + appended / 2;
  journal.SetLimits({20, limit});
  ASSERT_TRUE(journal.Undo(a.Library));
  EXPECT_GT(Room(Entry(journal, 1)), appended / 2);
  EXPECT_LE(StateRoom(state), limit);
  ASSERT_NE(journal.NextRedo(), nullptr);
  Journal others;
  ASSERT_TRUE(others.Open(other.Dir.File("lib.wil"), {}, state));
  ASSERT_EQ(others.Entries().size(), 1u);
  EXPECT_EQ(others.Entries()[0].Number, 2u);
}

// Nothing put where the journal's own files are (a FIFO, a link to one) makes an edit, an undo or
// a redo wait: each runs in a child process that an alarm ends should it hang.
TEST(JournalState, NothingPutInTheStateFolderMakesAnEditWait) {
  struct Case {
    const char* Name;
    std::function<void(const std::string& journals, const std::string& folder,
                       const std::string& elsewhere)>
        Put;
  };
  const auto fifo = [](const std::string& path) {
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  };
  const auto link = [&fifo](const std::string& path, const std::string& elsewhere) {
    fifo(elsewhere + "/fifo");
    fs::remove(path);
    fs::create_symlink(elsewhere + "/fifo", path);
  };
  const Case cases[] = {
      {"the daily stamp a FIFO", [&](auto& j, auto&, auto&) { fifo(j + "/.checked"); }},
      {"the count a FIFO", [&](auto& j, auto&, auto&) { fifo(j + "/.measured"); }},
      {"the daily stamp a link to a FIFO",
       [&](auto& j, auto&, auto& e) { link(j + "/.checked", e); }},
      {"the count a link to a FIFO", [&](auto& j, auto&, auto& e) { link(j + "/.measured", e); }},
      {"an entry of another journal a FIFO",
       [&](auto& j, auto&, auto&) {
         fs::create_directory(j + "/1-2-3");
         fifo(j + "/1-2-3/0000000000000001.edit");
         fs::remove(j + "/.checked");
         fs::remove(j + "/.measured");
       }},
      {"a journal folder a FIFO",
       [&](auto& j, auto&, auto&) {
         fifo(j + "/1-2-4");
         fs::remove(j + "/.measured");
       }},
      {"an entry of this journal a FIFO",
       [&](auto&, auto& f, auto&) { fifo(f + "/0000000000000000.edit"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Scene s(1);
    TempDir elsewhere;
    std::string folder;
    {
      Journal journal;
      ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
      ASSERT_TRUE(EditPlacement(s, journal, 1));
      folder = journal.Folder();
    }
    const std::string journals = fs::path(folder).parent_path().string();
    ASSERT_NO_FATAL_FAILURE(c.Put(journals, folder, elsewhere.Path()));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(30);  // a hang ends here, and the test says so
      Journal journal;
      const bool done = journal.Open(s.Library, {}, s.State()) && EditPlacement(s, journal, 2) &&
                        journal.Undo(s.Library) && journal.Redo(s.Library) &&
                        EditPlacement(s, journal, 3);
      ::_exit(done ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << "it hung";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "it failed";
  }
}

}  // namespace
}  // namespace vorl::test
