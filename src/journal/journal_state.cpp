#include "journal/journal_state.h"

// The limits over the whole state folder: the journals of every library together keep at most
// MaxBytes, kept bytes of undone edits included, and the journals of libraries that are gone are
// removed.
//
// Anything may lie in the state folder where one of our files should be (a FIFO, a device, a
// link): every file and folder here is opened as the entries are, never through a symbolic link,
// never waiting (O_NONBLOCK: a FIFO would else hold the open until a writer came, and the edit
// with it, its library locked), and used only when it is a regular file (or a folder).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "journal/entry_reader.h"
#include "journal/journal_entry.h"
#include "journal/journal_folder.h"
#include "journal/records/record_frame.h"
#include "journal/records/records.h"
#include "platform/file_stream.h"
#include "platform/paths.h"

namespace vorl {

using namespace records;

namespace {

// A journal's library whose name is gone is kept this long since its last edit: it may have been
// renamed, and its history comes back when it is next opened.
constexpr int64_t kOrphanSeconds = int64_t{30} * 24 * 3600;
// How often the journals of gone libraries are looked for, and how often the whole state folder is
// measured again (between two measures, what each action adds is counted: see Tally).
constexpr int64_t kOrphanLookSeconds = int64_t{24} * 3600;
constexpr int64_t kMeasureSeconds = 3600;

struct StoredEntry {
  std::string Path;
  int64_t Size = 0;  // the room it takes on the disk
  int64_t Time = 0;  // modified, seconds since 1970
};

struct StoredJournal {
  std::string Folder;
  std::string Key;
  std::vector<StoredEntry> Entries;  // oldest first (by number)
  // The library its newest readable entry names (empty when none tells), and whether that path
  // leads to it: else its library cannot be found (gone, renamed, or another file in its place).
  std::string LibraryPath;
  bool Found = false;
  bool Replaced = false;  // the path leads to another file now
  int64_t Bytes() const {
    int64_t total = 0;
    for (const StoredEntry& entry : Entries) total += entry.Size;
    return total;
  }
  int64_t Newest() const {
    int64_t newest = 0;
    for (const StoredEntry& entry : Entries) newest = std::max(newest, entry.Time);
    return newest;
  }
};

std::vector<StoredJournal> ListJournals(const std::string& journals) {
  std::vector<StoredJournal> found;
  DIR* dir = OpenStateFolder(journals);
  if (dir == nullptr) return found;
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name.starts_with('.')) continue;  // ".", ".." and the stamps
    StoredJournal journal;
    journal.Folder = journals + "/" + name;
    journal.Key = name;
    DIR* entries = OpenStateFolder(journal.Folder);
    if (entries == nullptr) continue;  // not a folder of ours
    while (const dirent* entry = ::readdir(entries)) {
      const std::string file = entry->d_name;
      if (file.find(kEntrySuffix) == std::string::npos) continue;
      StoredEntry stored{journal.Folder + "/" + file, 0, 0};
      struct stat info {};
      // Only regular files: nothing else takes room, or is ever opened or removed here.
      if (::fstatat(::dirfd(entries), file.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(info.st_mode)) {
        continue;
      }
      stored.Size = RoomOf(info);
      stored.Time = info.st_mtime;
      journal.Entries.push_back(stored);
    }
    ::closedir(entries);
    std::sort(journal.Entries.begin(), journal.Entries.end(),
              [](const StoredEntry& a, const StoredEntry& b) { return a.Path < b.Path; });
    found.push_back(std::move(journal));
  }
  ::closedir(dir);
  return found;
}

// The library an entry was made of, from its first file record. Read with plain system calls
// rather than streams: this tidying is no part of an edit, and must not count among its file
// operations (the fault sweeps count them).
std::string LibraryPathInFile(const std::string& path) {
  const int handle = OpenStateFile(path, O_RDONLY);
  if (handle < 0) return {};
  std::vector<uint8_t> bytes(size_t{1} << 16);
  const ssize_t got = ::pread(handle, bytes.data(), bytes.size(), 0);
  ::close(handle);
  if (got <= 0) return {};
  bytes.resize(static_cast<size_t>(got));
  // The header, the seal, then the library's file record.
  std::span<const uint8_t> rest = bytes;
  for (int record = 0; record < 3; ++record) {
    FrameHead head;
    if (rest.size() < static_cast<size_t>(kRecordBytes) ||
        !DecodeFields(rest.first(static_cast<size_t>(kHeadBytes)), head) ||
        head.Payload > rest.size() - static_cast<size_t>(kRecordBytes)) {
      return {};
    }
    const auto payloadSize = static_cast<size_t>(head.Payload);
    if (head.Type == kFileRecord) {
      const std::span<const uint8_t> payload = rest.subspan(kHeadBytes, payloadSize);
      FrameTail tail;
      FileRecord file;
      if (!DecodeFields(rest.subspan(kHeadBytes + payloadSize, kTailBytes), tail) ||
          Checksum(head.Type, payload) != tail.Checksum || !DecodeFields(payload, file) ||
          file.Number != 0) {
        return {};
      }
      return file.Path;
    }
    rest = rest.subspan(static_cast<size_t>(kRecordBytes) + payloadSize);
  }
  return {};
}

// Where a journal's library is, by its newest readable entry, and whether it is there.
void FindLibrary(StoredJournal& journal) {
  for (auto it = journal.Entries.rbegin(); it != journal.Entries.rend(); ++it) {
    journal.LibraryPath = LibraryPathInFile(it->Path);
    if (!journal.LibraryPath.empty()) break;
  }
  const std::string key = journal.LibraryPath.empty() ? "" : LibraryKey(journal.LibraryPath);
  journal.Found = !key.empty() && key == journal.Key;
  journal.Replaced = !key.empty() && key != journal.Key;
}

// Whether a look over every journal is due: once in `seconds`, marked by the time of a stamp file
// beside the journals (which it then sets). A stamp that is not a regular file is left as it is,
// and the look is then made every time.
bool Due(const std::string& stamp, int64_t seconds) {
  struct stat info {};
  const auto now = std::time(nullptr);
  if (::lstat(stamp.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return true;
    if (now - info.st_mtime < seconds && info.st_mtime <= now) return false;
  }
  const int handle = OpenStateFile(stamp, O_WRONLY | O_CREAT);
  if (handle >= 0) {
    (void)::futimens(handle, nullptr);
    ::close(handle);
  }
  return true;
}

// The bytes of the whole state folder as last measured, plus what each action added since: kept in
// a small file beside the journals ("<measured, seconds since 1970> <bytes>"), held under its lock
// from reading to writing. An action whose bytes keep that within the limit needs no look at every
// journal, however many there are; one that would pass it measures them all and makes room. What
// is removed meanwhile is not subtracted (the count errs high); the few bytes of the marks a
// program writes as it lets go of a library (Settle) are left to the next measure, and the folder
// is measured again every hour all the same. A count that cannot be had (the file held by another
// program's action, damaged, not a regular file) sends the action to measure.
class Tally {
 public:
  explicit Tally(const std::string& path) : FHandle(OpenStateFile(path, O_RDWR | O_CREAT)) {
    if (FHandle < 0) return;
    if (::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
      ::close(FHandle);
      FHandle = -1;
      return;
    }
    char text[64] = {};
    const ssize_t got = ::pread(FHandle, text, sizeof text - 1, 0);
    long long measured = 0;
    long long bytes = 0;
    if (got > 0 && std::sscanf(text, "%lld %lld", &measured, &bytes) == 2 && measured > 0 &&
        bytes >= 0) {
      FMeasured = measured;
      FBytes = bytes;
    }
  }
  ~Tally() {
    if (FHandle >= 0) ::close(FHandle);
  }
  Tally(const Tally&) = delete;
  Tally& operator=(const Tally&) = delete;

  // The count holds for now: measured within the hour, and not in the future.
  bool Known(int64_t now) const {
    return FHandle >= 0 && FMeasured > 0 && FMeasured <= now && now - FMeasured < kMeasureSeconds;
  }
  int64_t Bytes() const { return FBytes; }
  int64_t Measured() const { return FMeasured; }
  void Set(int64_t measured, int64_t bytes) {
    if (FHandle < 0) return;
    char text[64];
    const int length =
        std::snprintf(text, sizeof text, "%lld %lld\n", static_cast<long long>(measured),
                      static_cast<long long>(std::max<int64_t>(0, bytes)));
    // A torn write reads as no count, and the next action measures.
    if (::pwrite(FHandle, text, static_cast<size_t>(length), 0) == length) {
      (void)::ftruncate(FHandle, length);
    }
  }

 private:
  int FHandle = -1;
  int64_t FMeasured = 0;
  int64_t FBytes = 0;
};

// Drops an entry of a journal whose library cannot be found, and so cannot be held: only while no
// program has the entry open (its lock, taken without waiting, is held until it is gone), and never
// one left unsettled in this boot (`boot`): the way back of writes still on their way to the disk.
bool DropUnheld(const StoredEntry& entry, const std::string& key, const std::string& boot) {
  FileStream file;
  if (!file.Open(entry.Path, FileMode::Read, FileLinks::Refuse)) return false;
  JournalEntry head;
  if (!ReadEntryHead(file, key, head) && head.Sound()) ParseEntry(file, head, true);
  if (head.Sound() && !head.UnsettledBoot.empty() && head.UnsettledBoot == boot) return false;
  return ::unlink(entry.Path.c_str()) == 0;
}

}  // namespace

void KeepStateWithinLimit(const StateScope& scope, int64_t added,
                          const std::function<bool(int64_t& room)>& dropOldest) {
  const std::string& journals = scope.Journals;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // The journals of gone libraries are looked for once a day.
  const bool orphansDue = Due(journals + "/.checked", kOrphanLookSeconds);
  Tally tally(journals + "/.measured");
  if (!orphansDue && tally.Known(now) && tally.Bytes() + added <= scope.MaxBytes) {
    tally.Set(tally.Measured(), tally.Bytes() + added);
    return;
  }
  std::vector<StoredJournal> all = ListJournals(journals);
  for (StoredJournal& journal : all) {
    if (journal.Key != scope.Key) FindLibrary(journal);
  }
  // Journals of libraries that are gone: the path names another file now, or nothing for long.
  // Their entries are dropped as those of any journal whose library cannot be found (DropUnheld).
  if (orphansDue) {
    for (StoredJournal& journal : all) {
      if (journal.Key == scope.Key || journal.Entries.empty() || journal.LibraryPath.empty())
        continue;
      if (journal.Replaced || (!journal.Found && now - journal.Newest() > kOrphanSeconds)) {
        std::erase_if(journal.Entries, [&](const StoredEntry& entry) {
          return DropUnheld(entry, journal.Key, scope.Boot);
        });
        if (journal.Entries.empty()) ::rmdir(journal.Folder.c_str());  // fails while any is left
      }
    }
  }
  int64_t total = 0;
  for (const StoredJournal& journal : all) total += journal.Bytes();
  // Over the limit: first the journals whose library cannot be found, their oldest edits first
  // (each of them has no library to hold); then this library's oldest edits (never its newest);
  // then the oldest edits of other libraries, each while its library is held, so that no program
  // is using it.
  if (total > scope.MaxBytes) {
    std::vector<std::pair<const StoredEntry*, StoredJournal*>> lost;
    for (StoredJournal& journal : all) {
      if (journal.Key == scope.Key || journal.Found) continue;
      for (const StoredEntry& entry : journal.Entries) lost.emplace_back(&entry, &journal);
    }
    std::stable_sort(lost.begin(), lost.end(),
                     [](const auto& a, const auto& b) { return a.first->Time < b.first->Time; });
    std::vector<std::string> dropped;
    for (const auto& [entry, journal] : lost) {
      if (total <= scope.MaxBytes) break;
      if (DropUnheld(*entry, journal->Key, scope.Boot)) {
        total -= entry->Size;
        dropped.push_back(entry->Path);
      }
    }
    for (StoredJournal& journal : all) {
      if (journal.Key == scope.Key || journal.Found) continue;
      std::erase_if(journal.Entries, [&dropped](const StoredEntry& entry) {
        return std::find(dropped.begin(), dropped.end(), entry.Path) != dropped.end();
      });
      if (journal.Entries.empty()) ::rmdir(journal.Folder.c_str());
    }
  }
  for (int64_t room = 0; total > scope.MaxBytes && dropOldest(room);) total -= room;
  std::vector<std::pair<StoredEntry, const StoredJournal*>> others;
  for (const StoredJournal& journal : all) {
    if (journal.Key == scope.Key || !journal.Found) continue;
    for (const StoredEntry& entry : journal.Entries) others.emplace_back(entry, &journal);
  }
  std::sort(others.begin(), others.end(),
            [](const auto& a, const auto& b) { return a.first.Time < b.first.Time; });
  std::string heldKey;
  FileStream held;
  for (const auto& [entry, journal] : others) {
    if (total <= scope.MaxBytes) break;
    if (heldKey != journal->Key) {
      (void)held.Close();
      heldKey = journal->Key;
      const std::string& path = journal->LibraryPath;
      if (!held.Open(path, FileMode::Read, FileLinks::Refuse) || !held.IsFileAt(path) ||
          LibraryKey(held) != journal->Key || !held.Sync()) {
        (void)held.Close();
        continue;  // in use by another program, or not to be told: left alone
      }
      // Flushed first: an undo there may have left its writes for the disk (Settle), and its
      // entry is the way back until they are on it.
    }
    if (!held.IsOpen()) continue;
    if (::unlink(entry.Path.c_str()) == 0) total -= entry.Size;
  }
  tally.Set(now, total);
}

}  // namespace vorl
