/*
 * Gives out the stream for a file number of an entry, opening the index on first request and
 * reusing it until SyncAll flushes and closes it.
 */
#include "journal/entry_files.h"

#include "journal/records/records.h"

namespace vorl {

Status EntryFiles::Get(size_t file, FileStream*& stream) {
  if (file == 0) {
    stream = &FLibrary;
    return Status::Ok();
  }
  // The number must be below the entry's file count, which sized FOthers.
  FileStream& other = FOthers[file];
  if (!other.IsOpen()) {
    if (FEntry.Files[file].Role != records::kIndexRole) {
      return Status(StatusCode::Refused, "The undo journal entry " + FEntry.FilePath +
                                             " names a file that is not the library's index.");
    }
    if (FIndexPath.empty()) {
      return Status(StatusCode::Refused,
                    "No name leads to the library any more (it was deleted since it was opened), "
                    "so its index file cannot be found.");
    }
    if (Status opened = other.Open(FIndexPath, FileMode::ReadWrite, FileLinks::Refuse); !opened) {
      return opened;
    }
  }
  stream = &other;
  return Status::Ok();
}

Status EntryFiles::SyncAll() {
  if (Status synced = FLibrary.Sync(); !synced) return synced;
  for (FileStream& other : FOthers) {
    // Slot 0 is never opened, since Get answers file 0 with the library's stream. The first
    // failure ends the loop and leaves later streams open.
    if (!other.IsOpen()) continue;
    if (Status synced = other.Sync(); !synced) return synced;
    if (Status closed = other.Close(); !closed) return closed;
  }
  return Status::Ok();
}

}  // namespace vorl
