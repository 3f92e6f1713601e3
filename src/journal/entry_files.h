#pragma once

#include <string>
#include <utility>
#include <vector>

#include "journal/journal_entry.h"
#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl {

// The files an entry changed: the library (file 0) through the caller's stream; its index (the
// only other file an edit may change) where it is found now beside the library, never at a path
// read from the entry, through a stream of its own.
class EntryFiles {
 public:
  EntryFiles(FileStream& library, const JournalEntry& entry, std::string indexPath)
      : FLibrary(library), FEntry(entry), FIndexPath(std::move(indexPath)) {
    FOthers.resize(entry.Files.size());
  }
  Status Get(size_t file, FileStream*& stream);
  // Flushes every file and closes the ones opened here.
  Status SyncAll();

 private:
  FileStream& FLibrary;
  const JournalEntry& FEntry;
  std::string FIndexPath;
  std::vector<FileStream> FOthers;
};

}  // namespace vorl
