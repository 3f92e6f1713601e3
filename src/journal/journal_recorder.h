#pragma once

// Recording an edit: the journal's ChangeLog, which notes what an edit replaces and flushes it
// to the entry's file before the edit writes.

#include <memory>
#include <vector>

#include "journal/journal.h"
#include "journal/stream_hash.h"
#include "journal/translated_bytes.h"
#include "platform/file_stream.h"

namespace vorl {

class Journal::Recorder : public ChangeLog {
 public:
  Recorder(Journal& journal, JournalEntry& entry) : FJournal(journal), FEntry(entry) {}

  FileStream File;
  std::vector<uint8_t> Pending;
  std::vector<StreamHash> Before;
  std::vector<StreamHash> After;
  int64_t SealAt = 0;  // where the seal record starts in the entry's file

  Status Register(const FileStream& file, uint8_t& number);

  Status Growing(const FileStream& file) override;

  Status Replacing(const FileStream& file, int64_t offset, std::span<const uint8_t> before,
                   std::span<const uint8_t> after) override;

  Status Translating(const FileStream& file, int64_t offset, std::span<const uint8_t> before,
                     std::span<const uint8_t> after, std::span<const uint8_t, 256> table) override;

  Status Flush() override;
  Status WriteNoted() override;
  Status SyncWritten() override;

  // Writes what was noted to the entry's file, unflushed, once it is kWriteBatchBytes or more.
  Status WriteAhead();

 private:
  // `why` a failure of the entry's file, said as the edit's: it stopped before writing.
  Status CannotKeep(const Status& why) const;

  Journal& FJournal;
  JournalEntry& FEntry;
  std::unique_ptr<Translation> FTranslation;  // of the table noted last
  std::vector<std::string> FStreamPaths;      // of the files noted, as their streams name them
  bool FNamed = false;  // the entry's file has its name, and its folder was flushed since
};

}  // namespace vorl
