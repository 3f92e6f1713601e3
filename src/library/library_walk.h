#pragma once

#include <cstdint>
#include <string>

#include "library/library_index.h"
#include "platform/file_stream.h"
#include "platform/progress.h"
#include "platform/status.h"

namespace vorl {

// Walks the records of a library from its first record (the layout's header size) to the end of
// the file and fills the index: offset, width, height and placement of every record, LastIndex.
// A record cut short by the end of the file still counts; its unread head fields stay 0. Only the
// 8-byte heads are read (through a block buffer, so small records cost no extra system calls and
// large ones are stepped over). progress->Pump() runs after every 100th record. Slots past the
// last record are emptied, so the index needs no clearing before a walk.
// Fails (LastIndex then covers what was found) when the file cannot be read.
Status WalkLibrary(const FileStream& library, int libraryType, LibraryIndex& index,
                   Progress* progress = nullptr);

// The same walk with the reading left to the caller, for a reader that cannot be called from inside
// the walk (the browser's reads of a picked file answer later): the walk says where it wants bytes
// next and how many it would read there, the caller reads and hands them over, until it wants no
// more; Finish() then ends the index. WalkLibrary drives it with the stream's reads, so both make
// the same index and the same messages.
class LibraryWalk {
 public:
  // path names the file in messages. A negative fileSize is a file that cannot be read.
  LibraryWalk(int libraryType, int64_t fileSize, std::string path, LibraryIndex& index,
              Progress* progress = nullptr);

  // Whether the walk wants bytes: the head at Position() is not among those handed over so far.
  bool WantsBytes() const { return FWanting; }
  int64_t Position() const { return FPosition; }
  // How many bytes the walk would read at Position(): a large block while the records are small, a
  // short read (the head and a few tiny records behind it) once they are large; never past the end
  // of the file.
  int64_t WantedBytes() const;

  // Hands over got bytes of the file from Position() (more than wanted is welcome: every head they
  // hold is taken). Fewer than WantedBytes() means the file ends after them, as a short read says;
  // got < 0 is a read that failed, which ends the walk with the record at Position() unread.
  void Take(const uint8_t* bytes, int64_t got);

  // Empties the slots past the last record found and sets LastIndex; the walk's outcome.
  Status Finish();

 private:
  // Counts the record at Position() (its offset noted); false when the walk ends there instead:
  // the end of the file, a failure, or too many records.
  bool CountNextRecord();

  int64_t FFileSize;
  std::string FPath;
  LibraryIndex& FIndex;
  Progress* FProgress;
  int64_t FPosition;
  int64_t FRecordHeaderSize;
  int32_t FFound = 0;
  int64_t FAverageRecordBytes = 0;  // running average of record lengths
  bool FWanting = false;
  Status FStatus;
};

}  // namespace vorl
