// Entries written by an earlier journal (fixtures/README.md) read by this one: every record decodes
// and encodes again to the same bytes, and each entry is undone, redone or restored to the library
// states that came with it, whatever state it was left in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "journal/records/record_frame.h"
#include "journal/records/records.h"
#include "journal_scene.h"

namespace vorl::test {
namespace {

namespace fs = std::filesystem;
using namespace records;

std::string Fixture(const std::string& name) {
  return std::string(VORL_JOURNAL_FIXTURES) + "/" + name;
}

std::vector<std::string> EntryNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : FolderNames(folder)) {
    if (name.ends_with(".edit")) names.push_back(name);
  }
  return names;
}

// The records of an entry's file, as framed there.
struct RecordBytes {
  uint32_t Type = 0;
  Bytes Payload;
  Bytes Whole;
};

std::vector<RecordBytes> SplitRecords(const Bytes& entry) {
  std::vector<RecordBytes> records;
  for (size_t at = 0; at < entry.size();) {
    FrameHead head;
    EXPECT_TRUE(at + kRecordBytes <= entry.size() &&
                DecodeFields(std::span<const uint8_t>(entry).subspan(at, kHeadBytes), head));
    if (::testing::Test::HasFailure() || head.Payload > entry.size() - at - kRecordBytes) {
      ADD_FAILURE() << "a record at byte " << at << " is not whole";
      break;
    }
    const auto size = static_cast<size_t>(kRecordBytes + head.Payload);
    RecordBytes record;
    record.Type = head.Type;
    record.Payload.assign(entry.begin() + static_cast<long>(at + kHeadBytes),
                          entry.begin() + static_cast<long>(at + kHeadBytes + head.Payload));
    record.Whole.assign(entry.begin() + static_cast<long>(at),
                        entry.begin() + static_cast<long>(at + size));
    records.push_back(std::move(record));
    at += size;
  }
  return records;
}

TEST(JournalFixtures, EveryRecordWrittenBeforeDecodesAndEncodesToTheSameBytes) {
  std::set<uint32_t> types;
  for (const char* folder : {"history", "edit-cut-short", "undo-cut-short", "redo-cut-short",
                             "replace-unsettled", "replace-rolled-back"}) {
    for (const std::string& name : EntryNames(Fixture(folder))) {
      SCOPED_TRACE(std::string(folder) + "/" + name);
      const std::vector<RecordBytes> records =
          SplitRecords(ReadFileBytes(Fixture(folder) + "/" + name));
      ASSERT_GE(records.size(), 4u);
      for (size_t n = 0; n < records.size(); ++n) {
        SCOPED_TRACE("record " + std::to_string(n));
        const RecordBytes& record = records[n];
        AnyRecord read;
        ASSERT_TRUE(DecodeRecord(record.Type, record.Payload, read));
        Bytes framed;
        EXPECT_EQ(AppendRecord(framed, 0, read), 0);
        EXPECT_EQ(framed, record.Whole);
        types.insert(record.Type);
      }
    }
  }
  // Every type of record this version writes is among them.
  EXPECT_EQ(types, (std::set<uint32_t>{kFileRecord, kBeforeRecord, kDoneRecord, kAfterRecord,
                                       kMarkRecord, kTableRecord, kTranslatedRecord, kHeaderRecord,
                                       kSealRecord, kFlushRecord}));
}

// A library and its journal made of a fixture: the library (and its index) as the fixture's
// `state`, the entries in the journal's folder. An entry names the library it belongs to (its
// identity, in its header): the header alone is written again, with this library's identity, and
// the seal after it moved by as many bytes; every other byte is the fixture's.
class Installed {
 public:
  Installed(const std::string& fixture, const std::string& state, const std::string& boot = {}) {
    WriteFileBytes(Dir.File("lib.wil"), ReadFileBytes(Fixture(fixture) + "/" + state + ".wil"));
    WriteFileBytes(Dir.File("lib.wix"), ReadFileBytes(Fixture(fixture) + "/" + state + ".wix"));
    Open();
    {
      Journal probe;
      EXPECT_TRUE(probe.Open(Library, {}, State()));
      Folder = probe.Folder();
    }
    fs::create_directories(Folder);
    for (fs::path at = Folder; at != fs::path(State()); at = at.parent_path()) {
      fs::permissions(at, fs::perms::owner_all);
    }
    const std::string key = fs::path(Folder).filename().string();
    for (const std::string& name : EntryNames(Fixture(fixture))) {
      WriteFileBytes(Folder + "/" + name,
                     Rekeyed(ReadFileBytes(Fixture(fixture) + "/" + name), key));
      fs::permissions(Folder + "/" + name, fs::perms::owner_read | fs::perms::owner_write);
    }
    if (!boot.empty()) History.SetBoot(boot);
    EXPECT_TRUE(History.Open(Library, {}, State()));
  }

  void Open() {
    (void)Library.Close();
    int type = 0;
    ASSERT_TRUE(OpenLibraryStream(Dir.File("lib.wil"), FileMode::ReadWrite, Library, type));
  }
  std::string State() const { return Dir.File("state"); }
  std::map<std::string, Bytes> Files() const {
    return {{"wil", ReadFileBytes(Dir.File("lib.wil"))},
            {"wix", ReadFileBytes(Dir.File("lib.wix"))}};
  }
  static std::map<std::string, Bytes> FixtureFiles(const std::string& fixture,
                                                   const std::string& state) {
    return {{"wil", ReadFileBytes(Fixture(fixture) + "/" + state + ".wil")},
            {"wix", ReadFileBytes(Fixture(fixture) + "/" + state + ".wix")}};
  }

  TempDir Dir;
  FileStream Library;
  std::string Folder;
  Journal History;

 private:
  static Bytes Rekeyed(const Bytes& entry, const std::string& key) {
    std::vector<RecordBytes> records = SplitRecords(entry);
    HeaderRecord header;
    SealRecord seal;
    EXPECT_TRUE(records.size() >= 2 && records[0].Type == kHeaderRecord &&
                DecodeFields(records[0].Payload, header) && records[1].Type == kSealRecord &&
                DecodeFields(records[1].Payload, seal));
    const auto moved = static_cast<int64_t>(key.size()) - static_cast<int64_t>(header.Key.size());
    header.Key = key;
    if (seal.DoneEnd > 0) seal.DoneEnd += moved;
    Bytes out;
    AppendRecord(out, 0, header);
    AppendRecord(out, 0, seal);
    for (size_t n = 2; n < records.size(); ++n) {
      out.insert(out.end(), records[n].Whole.begin(), records[n].Whole.end());
    }
    return out;
  }
};

TEST(JournalFixtures, AHistoryWrittenBeforeIsUndoneAndRedoneThroughEveryEdit) {
  Installed s("history", "s3");
  const auto at = [](int n) { return Installed::FixtureFiles("history", "s" + std::to_string(n)); };
  const std::vector<JournalEntry>& entries = s.History.Entries();
  ASSERT_EQ(entries.size(), 5u);
  const std::vector<EntryState> states = {EntryState::Done, EntryState::Done, EntryState::Done,
                                          EntryState::Undone, EntryState::Undone};
  for (size_t n = 0; n < entries.size(); ++n) {
    EXPECT_TRUE(entries[n].Sound()) << entries[n].Problem;
    EXPECT_EQ(entries[n].State, states[n]) << n;
  }
  ASSERT_NE(s.History.NextUndo(), nullptr);
  EXPECT_EQ(s.History.NextUndo()->Description, "colour replace");
  for (int n = 2; n >= 0; --n) {
    ASSERT_TRUE(s.History.Undo(s.Library));
    EXPECT_EQ(s.Files(), at(n)) << "undone to s" << n;
  }
  EXPECT_EQ(s.History.Undo(s.Library).Code(), StatusCode::Refused);
  for (int n = 1; n <= 5; ++n) {
    ASSERT_TRUE(s.History.Redo(s.Library));
    EXPECT_EQ(s.Files(), at(n)) << "redone to s" << n;
  }
  for (int n = 4; n >= 0; --n) {
    ASSERT_TRUE(s.History.Undo(s.Library));
    EXPECT_EQ(s.Files(), at(n)) << "undone again to s" << n;
  }
}

// A step a crash cut short, left by the earlier journal: restored to where it began, then undone
// or redone on from there.
TEST(JournalFixtures, StepsCutShortBeforeAreRestored) {
  struct Case {
    const char* Fixture;
    const char* Now;       // the library as the crash left it
    EntryState Left;       // the entry's state
    const char* Restored;  // the library once restored
    bool Dropped;          // the entry is gone then (an edit cut short)
  };
  for (const Case& c : {Case{"edit-cut-short", "now", EntryState::Recording, "before", true},
                        Case{"undo-cut-short", "before", EntryState::Undoing, "after", false},
                        Case{"redo-cut-short", "after", EntryState::Redoing, "before", false}}) {
    SCOPED_TRACE(c.Fixture);
    Installed s(c.Fixture, c.Now);
    const JournalEntry* waiting = s.History.Interrupted();
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->State, c.Left);
    ASSERT_TRUE(s.History.RollBack(s.Library));
    EXPECT_EQ(s.Files(), Installed::FixtureFiles(c.Fixture, c.Restored));
    EXPECT_EQ(s.History.Interrupted(), nullptr);
    if (c.Dropped) {
      EXPECT_TRUE(s.History.Entries().empty());
      EXPECT_TRUE(EntryNames(s.Folder).empty());
      continue;
    }
    // Then the other way, from the state restored.
    const bool undone = std::string(c.Restored) == "before";
    ASSERT_TRUE(undone ? s.History.Redo(s.Library) : s.History.Undo(s.Library));
    EXPECT_EQ(s.Files(), Installed::FixtureFiles(c.Fixture, undone ? "after" : "before"));
  }
}

// A Colour Replace the earlier journal left unsettled (its edit done, or an edit cut short put
// back, before the library reached the disk): settled in the boot it was made in, and taken as cut
// short, then restored, in any other.
TEST(JournalFixtures, AColourReplaceLeftUnsettledBeforeIsSettledInItsBootAndRestoredAfterIt) {
  std::string boot;
  {
    Installed s("replace-unsettled", "after");
    ASSERT_EQ(s.History.Entries().size(), 1u);
    boot = s.History.Entries()[0].UnsettledBoot;
    ASSERT_FALSE(boot.empty());
  }
  for (const bool sameBoot : {true, false}) {
    SCOPED_TRACE(sameBoot ? "the same boot" : "another boot");
    Installed s("replace-unsettled", "after", sameBoot ? boot : "another boot");
    const auto before = Installed::FixtureFiles("replace-unsettled", "before");
    const auto after = Installed::FixtureFiles("replace-unsettled", "after");
    if (sameBoot) {
      ASSERT_NE(s.History.NextUndo(), nullptr);
      ASSERT_TRUE(s.History.Undo(s.Library));  // settles it first
    } else {
      ASSERT_NE(s.History.Interrupted(), nullptr);
      EXPECT_EQ(Journal::InterruptedText(*s.History.Interrupted()),
                "The edit colour replace in chunks was interrupted");
      ASSERT_TRUE(s.History.RollBack(s.Library));
    }
    EXPECT_EQ(s.Files(), before);
    ASSERT_TRUE(s.History.Redo(s.Library));
    EXPECT_EQ(s.Files(), after);
  }
  for (const bool sameBoot : {true, false}) {
    SCOPED_TRACE(sameBoot ? "rolled back, the same boot" : "rolled back, another boot");
    Installed probe("replace-rolled-back", "before");
    ASSERT_EQ(probe.History.Entries().size(), 1u);
    const std::string rolledBoot = probe.History.Entries()[0].UnsettledBoot;
    ASSERT_FALSE(rolledBoot.empty());
    Installed s("replace-rolled-back", "before", sameBoot ? rolledBoot : "another boot");
    if (!sameBoot) {
      ASSERT_NE(s.History.Interrupted(), nullptr);
      EXPECT_EQ(s.History.Interrupted()->State, EntryState::Recording);
      ASSERT_TRUE(s.History.RollBack(s.Library));
    }
    ASSERT_TRUE(s.History.Settle(s.Library));
    EXPECT_TRUE(s.History.Entries().empty());
    EXPECT_TRUE(EntryNames(s.Folder).empty());
    EXPECT_EQ(s.Files(), Installed::FixtureFiles("replace-rolled-back", "before"));
  }
}

}  // namespace
}  // namespace vorl::test
