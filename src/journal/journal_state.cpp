// The limits over the whole state folder: the journals of every library together keep at most
// MaxBytes, kept bytes of undone edits included, and the journals of libraries that are gone are
// removed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "journal/entry_format.h"
#include "journal/journal.h"
#include "journal/journal_folder.h"
#include "journal/little_endian.h"
#include "platform/file_stream.h"
#include "platform/paths.h"

namespace vorl {

using namespace entry_format;

namespace {

// A journal's library whose name is gone is kept this long since its last edit: it may have been
// renamed, and its history comes back when it is next opened.
constexpr int64_t kOrphanSeconds = int64_t{30} * 24 * 3600;

struct StoredEntry {
  std::string Path;
  int64_t Size = 0;
  int64_t Time = 0;  // modified, seconds since 1970
};

struct StoredJournal {
  std::string Folder;
  std::string Key;
  std::vector<StoredEntry> Entries;  // oldest first (by number)
  int64_t Bytes() const {
    int64_t total = 0;
    for (const StoredEntry& entry : Entries) total += entry.Size;
    return total;
  }
};

std::vector<StoredJournal> ListJournals(const std::string& journals) {
  std::vector<StoredJournal> found;
  DIR* dir = ::opendir(journals.c_str());
  if (dir == nullptr) return found;
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    StoredJournal journal{journals + "/" + name, name, {}};
    struct stat info {};
    if (::lstat(journal.Folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    if (DIR* entries = ::opendir(journal.Folder.c_str()); entries != nullptr) {
      while (const dirent* entry = ::readdir(entries)) {
        const std::string file = entry->d_name;
        if (file.find(kEntrySuffix) == std::string::npos) continue;
        StoredEntry stored{journal.Folder + "/" + file, 0, 0};
        if (::lstat(stored.Path.c_str(), &info) != 0) continue;
        // The room it takes on the disk: a hole (a sparse file put here) holds nothing, and
        // counting its length would push the real history of every library out.
        stored.Size = std::min<int64_t>(info.st_size, int64_t{info.st_blocks} * 512);
        stored.Time = info.st_mtime;
        journal.Entries.push_back(stored);
      }
      ::closedir(entries);
    }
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
  const int handle = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (handle < 0) return {};
  std::vector<uint8_t> bytes(size_t{1} << 16);
  const ssize_t got = ::pread(handle, bytes.data(), bytes.size(), 0);
  ::close(handle);
  if (got <= 0) return {};
  bytes.resize(static_cast<size_t>(got));
  size_t at = 0;
  for (int record = 0; record < 3 && at + kRecordBytes <= bytes.size(); ++record) {
    const auto type = GetValue<uint32_t>(bytes.data() + at);
    const auto payload = GetValue<int64_t>(bytes.data() + at + 4);
    if (payload < 0 || payload > static_cast<int64_t>(bytes.size() - at - kRecordBytes)) return {};
    const std::span<const uint8_t> body(bytes.data() + at + kHeadBytes,
                                        static_cast<size_t>(payload));
    if (type == kFileRecord) {
      if (payload < 10 || body[0] != 0 ||
          Checksum(type, body) != GetValue<uint64_t>(body.data() + payload)) {
        return {};
      }
      return std::string(reinterpret_cast<const char*>(body.data() + 10),
                         static_cast<size_t>(payload - 10));
    }
    at += static_cast<size_t>(kRecordBytes + payload);
  }
  return {};
}

// The library a journal's newest readable entry was made of.
std::string LibraryPathOf(const StoredJournal& journal) {
  for (auto it = journal.Entries.rbegin(); it != journal.Entries.rend(); ++it) {
    const std::string path = LibraryPathInFile(it->Path);
    if (!path.empty()) return path;
  }
  return {};
}

// Whether a look over every journal is due: once in `seconds`, marked by the time of a stamp file
// beside the journals (which it then sets).
bool Due(const std::string& stamp, int64_t seconds) {
  struct stat info {};
  const auto now = std::time(nullptr);
  if (::lstat(stamp.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      now - info.st_mtime < seconds && info.st_mtime <= now) {
    return false;
  }
  const int handle = ::open(stamp.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (handle >= 0) {
    (void)::futimens(handle, nullptr);
    ::close(handle);
  }
  return true;
}

void RemoveJournal(const StoredJournal& journal) {
  for (const StoredEntry& entry : journal.Entries) ::unlink(entry.Path.c_str());
  ::rmdir(journal.Folder.c_str());
}

}  // namespace

void Journal::PruneState(int64_t added) {
  const std::string journals = FFolder.substr(0, FFolder.rfind('/'));
  // Listing every journal costs a look at each entry: it is done after a large edit (or the kept
  // bytes of a large undo), and else once an hour, so that small edits stay quick however many
  // journals there are. The journals of gone libraries are looked for once a day.
  const bool orphansDue = Due(journals + "/.checked", 24 * 3600);
  if (!orphansDue && added < FLimits.MaxBytes / 64 && !Due(journals + "/.measured", 3600)) return;
  std::vector<StoredJournal> all = ListJournals(journals);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // Journals of libraries that are gone: the path names another file now, or nothing for long.
  std::erase_if(all, [&](const StoredJournal& journal) {
    if (!orphansDue || journal.Key == FKey || journal.Entries.empty()) return false;
    const std::string path = LibraryPathOf(journal);
    if (path.empty()) return false;  // not told: kept
    const std::string key = LibraryKey(path);
    int64_t newest = 0;
    for (const StoredEntry& entry : journal.Entries) newest = std::max(newest, entry.Time);
    if ((!key.empty() && key != journal.Key) || (key.empty() && now - newest > kOrphanSeconds)) {
      RemoveJournal(journal);
      return true;
    }
    return false;
  });
  int64_t total = 0;
  for (const StoredJournal& journal : all) total += journal.Bytes();
  if (total <= FLimits.MaxBytes) return;
  // Over the limit: this library's oldest edits go first (never its newest), then the oldest
  // edits of other libraries, each while its library is held, so that no program is using it.
  while (FEntries.size() > 1 && total > FLimits.MaxBytes) {
    const int64_t size = FEntries.front().Size;
    if (!Remove(0)) break;
    total -= size;
  }
  std::vector<std::pair<StoredEntry, const StoredJournal*>> others;
  for (const StoredJournal& journal : all) {
    if (journal.Key == FKey) continue;
    for (const StoredEntry& entry : journal.Entries) others.emplace_back(entry, &journal);
  }
  std::sort(others.begin(), others.end(),
            [](const auto& a, const auto& b) { return a.first.Time < b.first.Time; });
  std::string heldKey;
  FileStream held;
  for (const auto& [entry, journal] : others) {
    if (total <= FLimits.MaxBytes) break;
    if (heldKey != journal->Key) {
      (void)held.Close();
      heldKey = journal->Key;
      const std::string path = LibraryPathOf(*journal);
      if (path.empty() || LibraryKey(path) != journal->Key ||
          !held.Open(path, FileMode::Read, FileLinks::Refuse) || !held.IsFileAt(path) ||
          LibraryKey(path) != journal->Key || !held.Sync()) {
        (void)held.Close();
        continue;  // in use by another program, or not to be told: left alone
      }
      // Flushed first: an undo there may have left its writes for the disk (Settle), and its
      // entry is the way back until they are on it.
    }
    if (!held.IsOpen()) continue;
    if (::unlink(entry.Path.c_str()) == 0) total -= entry.Size;
  }
}

}  // namespace vorl
