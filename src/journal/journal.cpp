#include "journal/journal.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "journal/entry_format.h"
#include "journal/entry_reader.h"
#include "journal/journal_recorder.h"
#include "journal/stream_hash.h"
#include "platform/paths.h"

namespace vorl {

using namespace entry_format;

namespace {

std::string FolderKey(const std::string& libraryPath, std::string& canonical) {
  struct stat info {};
  if (::stat(libraryPath.c_str(), &info) != 0) return {};
  char* real = ::realpath(libraryPath.c_str(), nullptr);
  canonical = real != nullptr ? real : libraryPath;
  std::free(real);
  StreamHash pathHash;
  pathHash.Update(canonical.data(), canonical.size());
  char key[96];
  std::snprintf(key, sizeof key, "%llx-%llx-%016llx", static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino),
                static_cast<unsigned long long>(pathHash.Value()));
  return key;
}

}  // namespace

// ---- The journal --------------------------------------------------------------------------------

std::string StateHome() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return state;
  }
  return HomeFolder() + "/.local/state";
}

Journal::Journal() = default;
Journal::~Journal() = default;

Status Journal::Open(const FileStream& library, JournalLimits limits,
                     const std::string& stateHome) {
  return Open(library.Path(), limits, stateHome);
}

Status Journal::Open(const std::string& libraryPath, JournalLimits limits,
                     const std::string& stateHome) {
  FFolder.clear();
  FEntries.clear();
  FRecorder.reset();
  FLimits = limits;
  std::string canonical;
  const std::string key = FolderKey(libraryPath, canonical);
  if (key.empty()) {
    return Status(StatusCode::OpenFailed,
                  "Cannot open file " + libraryPath + ". The file or its folder does not exist.");
  }
  const std::string folder =
      (stateHome.empty() ? StateHome() : stateHome) + "/vorl-image-viewer/journals/" + key;
  if (!CreateFolders(folder)) {
    return Status(StatusCode::CreateFailed,
                  "Cannot create the undo journal folder " + folder + ".");
  }
  FFolder = folder;
  return Load();
}

Status Journal::Load() {
  FEntries.clear();
  DIR* dir = ::opendir(FFolder.c_str());
  if (dir == nullptr) {
    return Status(StatusCode::OpenFailed, "Cannot read the undo journal folder " + FFolder + ".");
  }
  std::vector<uint64_t> numbers;
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name.size() != 16 + std::strlen(kEntrySuffix) || !name.ends_with(kEntrySuffix)) continue;
    char* end = nullptr;
    const unsigned long long number = std::strtoull(name.c_str(), &end, 10);
    if (end == name.c_str() + 16) numbers.push_back(number);
  }
  ::closedir(dir);
  std::sort(numbers.begin(), numbers.end());
  for (const uint64_t number : numbers) {
    char name[32];
    std::snprintf(name, sizeof name, "%016llu%s", static_cast<unsigned long long>(number),
                  kEntrySuffix);
    JournalEntry entry;
    entry.Number = number;
    const std::string path = FFolder + "/" + name;
    if (ParseEntry(path, entry)) {
      FEntries.push_back(std::move(entry));
    } else {
      std::remove(path.c_str());  // not even begun: the edit never wrote
    }
  }
  return Status::Ok();
}

const JournalEntry* Journal::Interrupted() const {
  for (const JournalEntry& entry : FEntries) {
    if (entry.Interrupted()) return &entry;
  }
  return nullptr;
}

const JournalEntry* Journal::NextUndo() const {
  if (Interrupted() != nullptr || FRecorder != nullptr) return nullptr;
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
    if (it->State == EntryState::Done) return &*it;
  }
  return nullptr;
}

const JournalEntry* Journal::NextRedo() const {
  if (Interrupted() != nullptr || FRecorder != nullptr) return nullptr;
  for (const JournalEntry& entry : FEntries) {
    if (entry.State == EntryState::Undone) return &entry;
  }
  return nullptr;
}

std::string Journal::InterruptedText(const JournalEntry& entry) {
  switch (entry.State) {
    case EntryState::Undoing:
      return "The undo of " + entry.Description + " was interrupted";
    case EntryState::Redoing:
      return "The redo of " + entry.Description + " was interrupted";
    default:
      return "The edit " + entry.Description + " was interrupted";
  }
}

Status Journal::Discard() {
  const JournalEntry* waiting = Interrupted();
  if (waiting == nullptr) return Status::Ok();
  return Remove(static_cast<size_t>(waiting - FEntries.data()));
}

Status Journal::Remove(size_t at) {
  const std::string path = FEntries[at].FilePath;
  if (std::remove(path.c_str()) != 0 && FileExists(path)) {
    return Status(StatusCode::WriteFailed, "Cannot delete the undo journal file " + path + ".");
  }
  FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(at));
  return Status::Ok();
}

void Journal::Prune() {
  int64_t total = 0;
  for (const JournalEntry& entry : FEntries) total += entry.Size;
  while (FEntries.size() > 1 &&
         (static_cast<int64_t>(FEntries.size()) > FLimits.MaxEdits || total > FLimits.MaxBytes)) {
    const int64_t size = FEntries.front().Size;
    if (!Remove(0)) return;  // kept for now; dropped with a later edit
    total -= size;
  }
}

}  // namespace vorl
