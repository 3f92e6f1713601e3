#include "journal/journal_reader.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "journal/entry_reader.h"
#include "journal/entry_states.h"
#include "journal/journal_folder.h"
#include "platform/file_stream.h"

namespace vorl {

namespace {

// Takes what was parsed of `entry`'s file from `earlier` when the file is unchanged since, else
// notes the file's stamp in `entry`. Whether an unfinished entry is damage depends on the entries
// after it: one is taken only when it is still the newest (`newest`), as it was when it was found
// sound (an older one is damage), its pieces then read whole.
bool Reuse(const FileStream& file, std::vector<JournalEntry>& earlier, JournalEntry& entry,
           bool newest) {
  struct stat info {};
  if (::fstat(file.Handle(), &info) != 0) return false;
  const std::array<int64_t, 6> stamp = {static_cast<int64_t>(info.st_dev),
                                        static_cast<int64_t>(info.st_ino),
                                        info.st_size,
                                        info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec,
                                        info.st_ctim.tv_sec * 1000000000 + info.st_ctim.tv_nsec,
                                        1};
  for (JournalEntry& read : earlier) {
    if (read.FilePath != entry.FilePath || !read.Parsed || !read.Sound() ||
        (read.DoneEnd == 0 && !newest) || read.Stamp != stamp) {
      continue;
    }
    entry = std::move(read);
    read.FilePath.clear();
    return true;
  }
  entry.Stamp = stamp;
  return false;
}

// A state entered before the library's writes reached the disk, in a boot that has ended: part
// of those writes may be lost, so the step that entered it (an edit or redo, an undo, a restore)
// is taken as cut short, to be restored from its sectors. (While the boot is the same, whatever
// was written is still on its way.)
void TakeEndedBoot(JournalEntry& entry, const std::string& boot) {
  if (entry.UnsettledBoot.empty() || entry.UnsettledBoot == boot || entry.WritesLost) return;
  const EntryStep step = Step(entry.Status(), EntryEvent::BootEnded);
  if (step.Allowed) entry.Take(step.Next, boot);  // in memory only: its file is as it was
}

}  // namespace

Status ReadHistory(const std::string& folder, const std::string& key, const std::string& boot,
                   std::vector<JournalEntry> earlier, History& history) {
  history = History{};
  // The chain below the state folder: real folders of this user, else nothing is read from it.
  const std::string journals = folder.substr(0, folder.rfind('/'));
  for (const std::string& chain : {journals.substr(0, journals.rfind('/')), journals, folder}) {
    bool exists = false;
    if (Status checked = CheckFolder(chain, false, exists); !checked) return checked;
    if (!exists) return Status::Ok();  // never edited: nothing to list, nothing made
  }
  DIR* dir = OpenStateFolder(folder);
  if (dir == nullptr) {
    return Status(StatusCode::OpenFailed, "Cannot read the undo journal folder " + folder + ".");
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
    history.LastNumber = std::max<uint64_t>(history.LastNumber, number);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  std::vector<JournalEntry>& entries = history.Entries;
  for (const auto& [number, name] : names) {
    JournalEntry entry;
    entry.Number = number;
    entry.FilePath = folder + "/" + name;
    FileStream file;
    const bool newest = number == history.LastNumber;
    if (Status opened = OpenEntry(entry.FilePath, file); !opened) {
      entry.Condition = opened.Message().find(FileErrorReason(EWOULDBLOCK)) != std::string::npos
                            ? EntryCondition::InUse
                            : EntryCondition::Damaged;
      entry.Problem = opened.Message();
    } else if (!Reuse(file, earlier, entry, newest) && !ReadEntryHead(file, key, entry) &&
               entry.Sound()) {
      ParseEntry(file, entry, newest);
    }
    if (name.ends_with(kDamagedSuffix) && entry.Condition != EntryCondition::InUse) {
      entry.Condition = EntryCondition::Damaged;
      if (entry.Problem.empty()) entry.Problem = "It was set aside as damaged.";
    }
    entries.push_back(std::move(entry));
  }
  for (JournalEntry& entry : entries) TakeEndedBoot(entry, boot);
  // Undo goes from the newest edit back, so an undo or redo under way is never newer than an edit
  // that was undone: one that says so lost its last marks to damage, and its state is not known.
  bool undoneBefore = false;
  for (JournalEntry& entry : entries) {
    if (!entry.Sound()) continue;
    if (entry.State == EntryState::Undone) {
      undoneBefore = true;
    } else if (undoneBefore &&
               (entry.State == EntryState::Undoing || entry.State == EntryState::Redoing)) {
      entry.Condition = EntryCondition::Damaged;
      entry.Problem = "Its state does not fit the edits before it: an older edit was undone.";
    }
  }
  return Status::Ok();
}

Status ParseListed(JournalEntry& entry, bool newest, const std::string& boot) {
  if (entry.Parsed) return Status::Ok();
  FileStream file;
  if (Status opened = OpenEntry(entry.FilePath, file); !opened) {
    entry.Condition = EntryCondition::Damaged;
    entry.Problem = opened.Message();
    return opened;
  }
  ParseEntry(file, entry, newest);
  TakeEndedBoot(entry, boot);
  return Status::Ok();
}

}  // namespace vorl
