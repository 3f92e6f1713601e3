/*
 * Appends state marks to an entry's file and renames damaged entries out of the way. The rules in
 * Step decide the move; the code here makes it durable, then updates the entry in memory. Both
 * paths rely on entry.Size being the end of the last good record, since the next mark goes exactly
 * there.
 */
#include "journal/entry_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "journal/journal_folder.h"
#include "journal/records/record_frame.h"
#include "journal/records/records.h"
#include "platform/paths.h"

namespace vorl {

using namespace records;

// Only a lock conflict is retried, 200 tries with 5 ms sleeps, so about one second at most; any
// other failure returns at once.
Status OpenEntryForWriting(const std::string& path, FileStream& file) {
  Status opened;
  for (int attempt = 0; attempt < 200; ++attempt) {
    opened = file.Open(path, FileMode::ReadWrite, FileLinks::Refuse);
    if (opened || opened.Message().find(FileErrorReason(EWOULDBLOCK)) == std::string::npos) break;
    ::usleep(5000);
  }
  return opened;
}

Status TakeStep(FileStream& file, JournalEntry& entry, const EntryStep& step,
                const std::string& boot) {
  if (!step.Allowed || step.Dropped) return Status(StatusCode::Refused, "No state to enter.");
  if (step.Marked && entry.Sound()) {
    const MarkRecord mark{step.Next.State, step.Next.Unsettled ? boot : std::string()};
    const std::vector<uint8_t> record = FramedRecord(mark);
    if (Status written =
            file.WriteAt(entry.Size, record.data(), static_cast<int64_t>(record.size()));
        !written) {
      return written;
    }
    if (Status synced = file.Sync(); !synced) return synced;
    // Size and state move only after the sync, so a failed mark leaves the entry as it was and a
    // retry writes at the same offset.
    entry.Size += static_cast<int64_t>(record.size());
    // A mark of an undo is written only once the bytes the edit wrote were kept.
    if (step.Next.State == EntryState::Undoing) entry.AfterKept = true;
  }
  entry.Take(step.Next, boot);
  return Status::Ok();
}

Status TakeStep(JournalEntry& entry, const EntryStep& step, const std::string& boot) {
  if (!step.Allowed || step.Dropped) return Status(StatusCode::Refused, "No state to enter.");
  if (!step.Marked || !entry.Sound()) {  // nothing to write
    entry.Take(step.Next, boot);
    return Status::Ok();
  }
  FileStream file;
  if (Status opened = OpenEntryForWriting(entry.FilePath, file); !opened) return opened;
  // ReadEntryHead looks for the last mark at the file's end, so leftover bytes beyond a shorter
  // new mark would hide it.
  if (file.Size() > entry.Size) {
    if (Status cut = file.Truncate(entry.Size); !cut) return cut;
  }
  if (Status taken = TakeStep(file, entry, step, boot); !taken) return taken;
  (void)file.Close();  // synced: a failed close loses nothing
  return Status::Ok();
}

// The names are indexed by the event's value, so they must keep the order of EntryEvent.
Status StepRefused(const JournalEntry& entry, EntryEvent event) {
  static const char* const kEvents[] = {"edit",    "finish",  "undo",   "redo",
                                        "restore", "discard", "settle", "boot ended"};
  return Status(StatusCode::Refused, "The undo journal entry " + entry.FilePath +
                                         " cannot take the step \"" +
                                         kEvents[static_cast<int>(event)] + "\" in its state.");
}

Status SetAside(JournalEntry& entry, Status why) {
  if (entry.Condition != EntryCondition::Damaged) {
    entry.Condition = EntryCondition::Damaged;
    entry.Problem = why.Message();
  }
  if (entry.FilePath.ends_with(kDamagedSuffix)) return why;
  const std::string aside = entry.FilePath + kDamagedSuffix;
  // FilePath changes only if the rename succeeds, so a later Remove still unlinks the right file.
  if (::rename(entry.FilePath.c_str(), aside.c_str()) == 0) {
    entry.FilePath = aside;
    SyncFolderOf(aside);
  }
  return why;
}

}  // namespace vorl
