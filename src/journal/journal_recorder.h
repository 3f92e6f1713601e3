#pragma once

// Recording an edit in a new entry: the journal's ChangeLog, which notes what an edit replaces
// and flushes it to the entry's file before the edit writes, and completes the entry once the
// edit is done.

#include <memory>
#include <string>
#include <vector>

#include "journal/journal_entry.h"
#include "journal/stream_hash.h"
#include "journal/translated_bytes.h"
#include "platform/change_log.h"
#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl {

class EntryRecorder : public ChangeLog {
 public:
  // `entry`: the new entry (number, file path, kind, description and time set), which the
  // recorder fills in as the edit goes; it must stay where it is until the recorder is gone.
  // libraryName: the name that leads to the library now, recorded with the entry; indexPath: the
  // name of its index now (empty: none), the only other file an edit may change; key: the
  // library's identity, written in the header.
  EntryRecorder(JournalEntry& entry, std::string libraryName, std::string indexPath,
                std::string key);

  // Opens the entry's file in `folder` (it has no name until its first bytes are on disk: an edit
  // stopped before that leaves no empty entry) and notes its header and its seal. The library is
  // noted next (Growing), before anything else: it is the entry's file 0.
  Status Start(const std::string& folder);

  Status Growing(const FileStream& file) override;
  Status Replacing(const FileStream& file, int64_t offset, std::span<const uint8_t> before,
                   std::span<const uint8_t> after) override;
  Status Translating(const FileStream& file, int64_t offset, std::span<const uint8_t> before,
                     std::span<const uint8_t> after, std::span<const uint8_t, 256> table) override;
  Status Flush() override;
  Status WriteNoted() override;
  Status SyncWritten() override;

  // The edit succeeded: the hashes of what it replaced and wrote, the files flushed (unless every
  // byte went through a table: see JournalEntry::OnlyTranslated), the done record, the seal, and
  // the entry done (unsettled, with `boot`, when the files were not flushed). `changed` false:
  // the edit changed nothing, and the entry is not completed (the caller drops it).
  Status Complete(FileStream& library, const std::string& boot, bool& changed);
  // The edit failed or its entry cannot be completed: what was noted and not written is dropped
  // and the entry's file closed. True when the file has a name (some of it reached the disk).
  bool Stop();

 private:
  Status Register(const FileStream& file, uint8_t& number);
  // Writes what was noted to the entry's file, unflushed, once it is kWriteBatchBytes or more.
  Status WriteAhead();
  // `why` a failure of the entry's file, said as the edit's: it stopped before writing.
  Status CannotKeep(const Status& why) const;

  JournalEntry& FEntry;
  const std::string FLibraryName;
  const std::string FIndexPath;
  const std::string FKey;
  FileStream FFile;
  std::vector<uint8_t> FPending;              // noted, not yet written to the entry's file
  std::vector<StreamHash> FBefore;            // per file: the replaced bytes, in order
  std::vector<StreamHash> FAfter;             // per file: the bytes written over them
  int64_t FSealAt = 0;                        // where the seal record starts in the entry's file
  std::unique_ptr<Translation> FTranslation;  // of the table noted last
  std::vector<std::string> FStreamPaths;      // of the files noted, as their streams name them
  bool FNamed = false;  // the entry's file has its name, and its folder was flushed since
};

}  // namespace vorl
