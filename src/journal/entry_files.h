#pragma once

#include <vector>

#include "journal/journal.h"
#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl {

// The files an entry changed: the library (file 0) through the caller's stream; other files
// through streams of their own.
class EntryFiles {
 public:
  EntryFiles(FileStream& library, const JournalEntry& entry) : FLibrary(library), FEntry(entry) {
    FOthers.resize(entry.Files.size());
  }
  Status Get(size_t file, FileStream*& stream);
  // Flushes every file and closes the ones opened here.
  Status SyncAll();

 private:
  FileStream& FLibrary;
  const JournalEntry& FEntry;
  std::vector<FileStream> FOthers;
};

}  // namespace vorl
