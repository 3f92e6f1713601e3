#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "library/library_format.h"
#include "library/library_index.h"
#include "platform/file_stream.h"
#include "platform/progress.h"
#include "platform/status.h"

namespace vorl {

// What a walk found at the file's end that the library's opener tells the user once (the window in
// a message when it opens the library, vorl-wil on stderr, the page as the window does): the
// records found are indexed all the same, a record cut short by the end of the file with what it
// holds.
struct WalkShortfall {
  // The image the file ends inside of (its head or its pixels cut short); -1 when the last record
  // ends where the file does.
  int32_t CutImage = -1;
  // The images found; and the image count the header gives (offset 44) when it is more than that,
  // else -1 (a count that is less, 0 or negative is not looked at: nothing reads it).
  int32_t Found = 0;
  int64_t HeaderCount = -1;

  bool Any() const { return CutImage >= 0 || HeaderCount >= 0; }
};

// What the user is told of a shortfall, the library named as name: the file ends inside image N
// (and its header counts more images), or it holds fewer images than its header counts. Empty when
// there is none.
std::string ShortfallText(const std::string& name, const WalkShortfall& shortfall);

// The image count a library's header gives (a 32-bit integer at offset 44); -1 when the file is too
// short to hold it or cannot be read.
int64_t ReadHeaderImageCount(const FileStream& library);

// Walks the records of a library from its first record (the layout's header size) to the end of
// the file and fills the index: offset, width, height and placement of every record, LastIndex.
// A record cut short by the end of the file still counts; its unread head fields stay 0. Only the
// 8-byte heads are read (through a block buffer, so small records cost no extra system calls and
// large ones are stepped over). progress->Pump() runs after every 100th record. Slots past the
// last record are emptied, so the index needs no clearing before a walk.
// Fails (LastIndex then covers what was found) when the file cannot be read. A file of more than
// 2^24 records is refused ("It holds too many records"), leaving the index empty; the records past
// the index's slots take 8 bytes each until the walk ends, and the index grows once, to their
// number, only when it ends well. With shortfall, the header's image count is read too, and
// shortfall tells what the walk found at the file's end.
Status WalkLibrary(const FileStream& library, int libraryType, LibraryIndex& index,
                   Progress* progress = nullptr, WalkShortfall* shortfall = nullptr);

// The same walk with the reading left to the caller, for a reader that cannot be called from inside
// the walk (the browser's reads of a picked file answer later): the walk says where it wants bytes
// next and how many it would read there, the caller reads and hands them over, until it wants no
// more; Finish() then ends the index. WalkLibrary drives it with the stream's reads, so both make
// the same index and the same messages.
class LibraryWalk {
 public:
  // path names the file in messages. A negative fileSize is a file that cannot be read.
  // headerCount is the image count the header gives (ReadHeaderImageCount), compared with the
  // images found for Shortfall(); -1 when it is not known.
  LibraryWalk(int libraryType, int64_t fileSize, std::string path, LibraryIndex& index,
              Progress* progress = nullptr, int64_t headerCount = -1);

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

  // After a Finish that succeeded: whether the file ends inside its last record, and the images
  // found against the header's count.
  const WalkShortfall& Shortfall() const { return FShortfall; }

 private:
  // Counts the record at Position() (its offset noted); false when the walk ends there instead:
  // the end of the file, a failure, or too many records.
  bool CountNextRecord();

  // Records the head of the record counted last (its slot, or the overflow).
  void SetHead(const RecordHead& head);

  int64_t FFileSize;
  std::string FPath;
  LibraryIndex& FIndex;
  // The records past the index's slots, kept as their heads (8 bytes each; their offsets follow
  // from the first one's and the lengths before them) in blocks that never move, and put into the
  // index, grown once to their number, when the walk ends well. So a file of more records than
  // the limit is refused having taken 8 bytes a record, with no index grown for them.
  std::vector<std::unique_ptr<RecordHead[]>> FOverflow;
  int64_t FOverflowFirstOffset = 0;
  int32_t FOverflowFirstSlot = 0;
  int32_t FOverflowCount = 0;
  Progress* FProgress;
  int64_t FPosition;
  int64_t FRecordHeaderSize;
  int32_t FFound = 0;
  int64_t FAverageRecordBytes = 0;  // running average of record lengths
  bool FWanting = false;
  Status FStatus;
  int64_t FHeaderCount;
  WalkShortfall FShortfall;
};

}  // namespace vorl
