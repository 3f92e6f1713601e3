#include "journal/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "journal/entry_files.h"
#include "journal/entry_format.h"
#include "journal/entry_reader.h"
#include "journal/journal_folder.h"
#include "journal/journal_recorder.h"
#include "platform/boot_id.h"
#include "platform/paths.h"

namespace vorl {

using namespace entry_format;

namespace {

std::string KeyOf(int folder, const char* path, int flags) {
  struct statx info {};
  if (::statx(folder, path, flags, STATX_INO | STATX_BTIME, &info) != 0) return {};
  const unsigned long long birth =
      (info.stx_mask & STATX_BTIME) != 0
          ? static_cast<unsigned long long>(info.stx_btime.tv_sec) * 1000000000ull +
                info.stx_btime.tv_nsec
          : 0;
  char key[96];
  std::snprintf(key, sizeof key, "%llx-%llx-%llx",
                static_cast<unsigned long long>(::makedev(info.stx_dev_major, info.stx_dev_minor)),
                static_cast<unsigned long long>(info.stx_ino), birth);
  return key;
}

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  std::string found = real != nullptr ? real : std::string();
  std::free(real);
  return found;
}

}  // namespace

std::string LibraryKey(const std::string& libraryPath) {
  return KeyOf(AT_FDCWD, libraryPath.c_str(), 0);
}

std::string LibraryKey(const FileStream& library) {
  if (!library.IsOpen()) return {};
  return KeyOf(library.Handle(), "", AT_EMPTY_PATH);
}

std::string HeldFilePath(const FileStream& library) {
  if (!library.IsOpen()) return {};
  if (library.IsFileAt(library.Path())) {
    const std::string real = RealPath(library.Path());
    if (!real.empty() && library.IsFileAt(real)) return real;
  }
  // Renamed since it was opened: the system keeps the open file's name as it is now.
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", library.Handle());
  std::string name(4096, '\0');
  const ssize_t length = ::readlink(link, name.data(), name.size());
  if (length <= 0 || static_cast<size_t>(length) >= name.size()) return {};
  name.resize(static_cast<size_t>(length));
  // A deleted file's name ends in " (deleted)", and leads nowhere (or to another file).
  if (name[0] != '/' || !library.IsFileAt(name)) return {};
  return name;
}

std::string EntryName(uint64_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "%016llu%s", static_cast<unsigned long long>(number),
                kEntrySuffix);
  return name;
}

Status CheckFolder(const std::string& path, bool create, bool& exists) {
  exists = false;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT && (create || errno != ENOTDIR)) {
      return Status(StatusCode::OpenFailed,
                    "Cannot read the undo journal folder " + path + ". " + FileErrorReason(errno));
    }
    if (!create) return Status::Ok();
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      return Status(StatusCode::CreateFailed, "Cannot create the undo journal folder " + path +
                                                  ". " + FileErrorReason(errno));
    }
    if (::lstat(path.c_str(), &info) != 0) {
      return Status(StatusCode::CreateFailed,
                    "Cannot create the undo journal folder " + path + ".");
    }
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return Status(StatusCode::Refused, "The undo journal folder " + path +
                                           " is not a folder of yours (a link or another "
                                           "user's); the journal is not used through it.");
  }
  if ((info.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    return Status(StatusCode::Refused,
                  "The undo journal folder " + path + " is open to other users.");
  }
  exists = true;
  return Status::Ok();
}

std::string StateHome() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return state;
  }
  return HomeFolder() + "/.local/state";
}

Journal::Journal() : FBoot(BootId()) {}
Journal::~Journal() = default;

Status Journal::Open(const FileStream& library, JournalLimits limits,
                     const std::string& stateHome) {
  // The journal of the file held, by its identity: the name it was opened by may lead elsewhere
  // now.
  return Open(LibraryKey(library), HeldFilePath(library), library.Path(), limits, stateHome);
}

Status Journal::Open(const std::string& libraryPath, JournalLimits limits,
                     const std::string& stateHome) {
  return Open(LibraryKey(libraryPath), RealPath(libraryPath), libraryPath, limits, stateHome);
}

Status Journal::Open(const std::string& key, const std::string& realPath,
                     const std::string& shownPath, JournalLimits limits,
                     const std::string& stateHome) {
  FFolder.clear();
  FEntries.clear();
  FRecorder.reset();
  FLimits = limits;
  FKey = key;
  if (FKey.empty()) {
    return Status(StatusCode::OpenFailed,
                  "Cannot open file " + shownPath + ". The file or its folder does not exist.");
  }
  FLibraryPath = realPath;
  FLibraryName = realPath.empty() ? shownPath : realPath;
  FFolder = (stateHome.empty() ? StateHome() : stateHome) + "/vorl-image-viewer/journals/" + FKey;
  return Load(true);
}

Status Journal::Reload() {
  if (!IsOpen()) return Status(StatusCode::OpenFailed, "The undo journal is not open.");
  return Load(true);
}

namespace {

// Takes what was parsed of `entry`'s file from `parsed` when the file is unchanged since, else
// notes the file's stamp in `entry`. Whether an unfinished entry is damage depends on the entries
// after it: one is taken only when it is still the newest (`newest`), as it was when it was found
// sound (an older one is damage), its pieces then read whole.
bool Reuse(const FileStream& file, std::vector<JournalEntry>& parsed, JournalEntry& entry,
           bool newest) {
  struct stat info {};
  if (::fstat(file.Handle(), &info) != 0) return false;
  const std::array<int64_t, 6> stamp = {static_cast<int64_t>(info.st_dev),
                                        static_cast<int64_t>(info.st_ino),
                                        info.st_size,
                                        info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec,
                                        info.st_ctim.tv_sec * 1000000000 + info.st_ctim.tv_nsec,
                                        1};
  for (JournalEntry& earlier : parsed) {
    if (earlier.FilePath != entry.FilePath || !earlier.Parsed || !earlier.Sound() ||
        (earlier.DoneEnd == 0 && !newest) || earlier.Stamp != stamp) {
      continue;
    }
    entry = std::move(earlier);
    earlier.FilePath.clear();
    return true;
  }
  entry.Stamp = stamp;
  return false;
}

}  // namespace

Status Journal::Load(bool parseNext) {
  // What was parsed of an entry whose file has not changed since (same inode, length and times of
  // change: any write moves the change time) is kept, so that the entry an undo or redo applies
  // is read whole once, not again by every step that reads the folder afresh.
  std::vector<JournalEntry> parsed = std::move(FEntries);
  FEntries.clear();
  FLastNumber = 0;
  // The chain below the state folder: real folders of this user, else nothing is read from it.
  const std::string journals = FFolder.substr(0, FFolder.rfind('/'));
  for (const std::string& folder : {journals.substr(0, journals.rfind('/')), journals, FFolder}) {
    bool exists = false;
    if (Status checked = CheckFolder(folder, false, exists); !checked) return checked;
    if (!exists) return Status::Ok();  // never edited: nothing to list, nothing made
  }
  DIR* dir = OpenStateFolder(FFolder);
  if (dir == nullptr) {
    return Status(StatusCode::OpenFailed, "Cannot read the undo journal folder " + FFolder + ".");
  }
  std::vector<std::pair<uint64_t, std::string>> names;
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    const size_t plain = 16 + std::strlen(kEntrySuffix);
    const bool setAside = name.size() == plain + std::strlen(kDamagedSuffix) &&
                          name.ends_with(std::string(kEntrySuffix) + kDamagedSuffix);
    if (!setAside && (name.size() != plain || !name.ends_with(kEntrySuffix))) continue;
    char* end = nullptr;
    const unsigned long long number = std::strtoull(name.c_str(), &end, 10);
    if (end != name.c_str() + 16) continue;
    names.emplace_back(number, name);
    FLastNumber = std::max<uint64_t>(FLastNumber, number);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const auto& [number, name] : names) {
    JournalEntry entry;
    entry.Number = number;
    entry.FilePath = FFolder + "/" + name;
    FileStream file;
    if (Status opened = OpenEntry(entry.FilePath, file); !opened) {
      entry.Condition = opened.Message().find(FileErrorReason(EWOULDBLOCK)) != std::string::npos
                            ? EntryCondition::InUse
                            : EntryCondition::Damaged;
      entry.Problem = opened.Message();
    } else if (!Reuse(file, parsed, entry, number == FLastNumber) &&
               !ReadEntryHead(file, FKey, entry) && entry.Sound()) {
      ParseEntry(file, entry, number == FLastNumber);
    }
    if (name.ends_with(kDamagedSuffix) && entry.Condition != EntryCondition::InUse) {
      entry.Condition = EntryCondition::Damaged;
      if (entry.Problem.empty()) entry.Problem = "It was set aside as damaged.";
    }
    FEntries.push_back(std::move(entry));
  }
  for (JournalEntry& entry : FEntries) TakeEndedBoot(entry);
  // Undo goes from the newest edit back, so an undo or redo under way is never newer than an edit
  // that was undone: one that says so lost its last marks to damage, and its state is not known.
  bool undoneBefore = false;
  for (JournalEntry& entry : FEntries) {
    if (!entry.Sound()) continue;
    if (entry.State == EntryState::Undone) {
      undoneBefore = true;
    } else if (undoneBefore &&
               (entry.State == EntryState::Undoing || entry.State == EntryState::Redoing)) {
      entry.Condition = EntryCondition::Damaged;
      entry.Problem = "Its state does not fit the edits before it: an older edit was undone.";
    }
  }
  if (parseNext) ParseNext();
  return Status::Ok();
}

void Journal::ParseNext() {
  // The entries the next undo or redo would apply are read whole, so that their pieces are known
  // (the window names the images they touch). One found damaged gives way to the next.
  for (int round = 0; round < 64; ++round) {
    bool parsed = false;
    for (const JournalEntry* next : {NextUndo(), NextRedo(), Interrupted()}) {
      if (next == nullptr || next->Parsed) continue;
      (void)Parse(FEntries[static_cast<size_t>(next - FEntries.data())]);
      parsed = true;
    }
    if (!parsed) return;
  }
}

Status Journal::Parse(JournalEntry& entry) {
  if (entry.Parsed) return Status::Ok();
  FileStream file;
  if (Status opened = OpenEntry(entry.FilePath, file); !opened) {
    entry.Condition = EntryCondition::Damaged;
    entry.Problem = opened.Message();
    return opened;
  }
  ParseEntry(file, entry, entry.Number == FLastNumber);
  TakeEndedBoot(entry);
  return Status::Ok();
}

void Journal::TakeEndedBoot(JournalEntry& entry) const {
  // A state entered before the library's writes reached the disk, in a boot that has ended: part
  // of those writes may be lost, so the step that entered it (an edit or redo, an undo, a restore)
  // is taken as cut short, to be restored from its sectors. (While the boot is the same, whatever
  // was written is still on its way.)
  if (!entry.Sound() || entry.UnsettledBoot.empty() || entry.UnsettledBoot == FBoot) return;
  entry.WritesLost = true;
  if (entry.State == EntryState::Done) entry.State = EntryState::Redoing;
  if (entry.State == EntryState::Undone) entry.State = EntryState::Undoing;
  if (entry.State == EntryState::RolledBack) entry.State = EntryState::Recording;
}

Status Journal::Refresh(FileStream& library) {
  if (!IsOpen()) return Status(StatusCode::OpenFailed, "The undo journal is not open.");
  // The journal belongs to the file the caller holds, told by its identity, not by a name: a
  // library renamed since it was opened is still the file the entries were made of, and a file put
  // under its old name is not. A stream of another file is refused.
  if (LibraryKey(library) != FKey) {
    return Status(StatusCode::Refused, "The undo journal of " + LibraryName() +
                                           " does not belong to the file " + library.Path() + ".");
  }
  // The journal follows the file: its index is found beside the name that leads to it now, and
  // an edit records that name. With no name leading to it (deleted), no index is.
  if (FLibraryPath.empty() || !library.IsFileAt(FLibraryPath)) {
    FLibraryPath = HeldFilePath(library);
    if (!FLibraryPath.empty()) FLibraryName = FLibraryPath;
  }
  // What an action applies, it parses itself (and what it leaves next, on its way out): an edit's
  // Begin then never reads the previous entry whole.
  if (Status loaded = Load(false); !loaded) return loaded;
  // The caller holds the library: no one else writes this journal now. Damaged entries are set
  // aside (an entry still in use here is one a crashed writer's child may hold: left alone).
  for (JournalEntry& entry : FEntries) {
    if (entry.Condition == EntryCondition::Damaged && !entry.FilePath.ends_with(kDamagedSuffix)) {
      (void)SetAside(entry, Status::Ok());
    }
  }
  if (Status settled = Settle(library); !settled) return settled;
  // An edit made after an undo drops the undone edits once it is done; a crash in between leaves
  // them before it. They are dropped now, as that edit would have done.
  for (size_t at = FEntries.size(); at-- > 0;) {
    if (!FEntries[at].Sound() || FEntries[at].State != EntryState::Done) continue;
    for (size_t older = at; older-- > 0;) {
      if (FEntries[older].Sound() && FEntries[older].State == EntryState::Undone) {
        (void)Remove(older);
      }
    }
    break;
  }
  return Status::Ok();
}

Status Journal::SetAside(JournalEntry& entry, Status why) {
  if (entry.Condition != EntryCondition::Damaged) {
    entry.Condition = EntryCondition::Damaged;
    entry.Problem = why.Message();
  }
  if (entry.FilePath.ends_with(kDamagedSuffix)) return why;
  const std::string aside = entry.FilePath + kDamagedSuffix;
  if (::rename(entry.FilePath.c_str(), aside.c_str()) == 0) {
    entry.FilePath = aside;
    SyncFolderOf(aside);
  }
  return why;
}

const JournalEntry* Journal::Interrupted() const {
  for (const JournalEntry& entry : FEntries) {
    if (entry.Interrupted()) return &entry;
  }
  return nullptr;
}

// Undo goes back from the newest edit and stops at an entry it cannot apply (in use, damaged, of
// an older version): taking back the edits before it would leave the library in a state none of
// its edits produced. Redo goes forward the same way.
const JournalEntry* Journal::NextUndo() const {
  if (Interrupted() != nullptr || FRecorder != nullptr) return nullptr;
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
    if (!it->Sound()) return nullptr;
    if (it->State == EntryState::Done) return &*it;
  }
  return nullptr;
}

const JournalEntry* Journal::NextRedo() const {
  if (Interrupted() != nullptr || FRecorder != nullptr) return nullptr;
  const JournalEntry* next = nullptr;
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
    if (it->Sound() && it->State == EntryState::Done) break;
    if (!it->Sound()) {
      next = nullptr;  // an undone edit beyond one that cannot be applied cannot be redone
    } else if (it->State == EntryState::Undone) {
      next = &*it;
    }
  }
  return next;
}

const JournalEntry* Journal::Blocking(bool redo) const {
  if (Interrupted() != nullptr || FRecorder != nullptr) return nullptr;
  if (!redo) {
    for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
      if (!it->Sound()) return &*it;
      if (it->State == EntryState::Done) return nullptr;
    }
    return nullptr;
  }
  const JournalEntry* blocking = nullptr;
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
    if (it->Sound() && it->State == EntryState::Done) break;
    if (!it->Sound()) {
      blocking = &*it;
    } else if (it->State == EntryState::Undone) {
      if (blocking != nullptr) return blocking;
    }
  }
  return nullptr;
}

std::string Journal::InterruptedText(const JournalEntry& entry) {
  switch (entry.State) {
    case EntryState::Undoing:
      return "The undo of " + entry.Description + " was interrupted";
    case EntryState::Redoing:
      if (entry.WritesLost) return "The edit " + entry.Description + " was interrupted";
      return "The redo of " + entry.Description + " was interrupted";
    default:
      return "The edit " + entry.Description + " was interrupted";
  }
}

Status Journal::Discard() {
  const ParseNextOnExit parseNext{*this};
  const JournalEntry* waiting = Interrupted();
  if (waiting == nullptr) return Status::Ok();
  return Remove(static_cast<size_t>(waiting - FEntries.data()));
}

Status Journal::Forget(FileStream& library) {
  if (FRecorder != nullptr) return Status(StatusCode::Refused, "An edit is being recorded.");
  if (Status refreshed = Refresh(library); !refreshed) return refreshed;
  while (!FEntries.empty()) {
    if (Status removed = Remove(FEntries.size() - 1); !removed) return removed;
  }
  if (::rmdir(FFolder.c_str()) != 0 && errno != ENOENT) {
    return Status(StatusCode::WriteFailed, "Cannot delete the undo journal folder " + FFolder +
                                               ". " + FileErrorReason(errno));
  }
  FLastNumber = 0;
  return Status::Ok();
}

Status Journal::Settle(FileStream& library) {
  if (!IsOpen()) return Status::Ok();
  bool flushed = false;
  for (size_t at = FEntries.size(); at-- > 0;) {
    JournalEntry& entry = FEntries[at];
    if (!UnsettledHere(entry)) continue;
    if (!flushed) {
      if (Status synced = EntryFiles(library, entry, IndexPath()).SyncAll(); !synced) {
        return synced;
      }
      flushed = true;
    }
    if (!entry.Sound()) {
      entry.UnsettledBoot.clear();  // the library is on disk; a damaged entry is not written
    } else if (entry.State == EntryState::RolledBack) {
      entry.UnsettledBoot.clear();
      if (Status removed = Remove(at); !removed) return removed;
    } else if (Status marked = Mark(entry, entry.State); !marked) {
      return marked;
    }
  }
  return Status::Ok();
}

Status Journal::Remove(size_t at) {
  if (UnsettledHere(FEntries[at])) {
    return Status(StatusCode::Refused, "The undo journal entry " + FEntries[at].FilePath +
                                           " is kept until the library is on disk.");
  }
  const std::string path = FEntries[at].FilePath;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return Status(StatusCode::WriteFailed, "Cannot delete the undo journal file " + path + ".");
  }
  FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(at));
  return Status::Ok();
}

void Journal::Prune() {
  // What an entry takes on the disk (RoomOf).
  const auto room = [](const JournalEntry& entry) {
    struct stat info {};
    if (::lstat(entry.FilePath.c_str(), &info) != 0) return entry.Size;
    return std::min<int64_t>(entry.Size, RoomOf(info));
  };
  int64_t total = 0;
  for (const JournalEntry& entry : FEntries) total += room(entry);
  while (FEntries.size() > 1 &&
         (static_cast<int64_t>(FEntries.size()) > FLimits.MaxEdits || total > FLimits.MaxBytes)) {
    const int64_t size = room(FEntries.front());
    if (!Remove(0)) return;  // kept for now; dropped with a later edit
    total -= size;
  }
}

}  // namespace vorl
