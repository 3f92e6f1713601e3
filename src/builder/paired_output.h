#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl {

// Appends to a library file and its index file through one memory block each, and writes both
// blocks out together at points the caller chooses (record boundaries), so that the two files
// always end at the same record on disk. When a write fails, both files are cut back to the ends
// of the last successful commit; a failed write therefore never leaves half a record, nor a record
// without its index entry, behind.
class PairedOutput {
 public:
  // Both streams are written at their current lengths (taken here) and never read. The blocks
  // start with room for the given numbers of bytes.
  PairedOutput(FileStream& library, FileStream& index, size_t libraryBlockBytes = 0,
               size_t indexBlockBytes = 0);

  // Where the next byte of each file goes (what is on disk plus what is held).
  int64_t LibraryEnd() const { return FLibraryCommitted + static_cast<int64_t>(FLibrary.Size); }
  int64_t IndexEnd() const { return FIndexCommitted + static_cast<int64_t>(FIndex.Size); }
  size_t HeldLibraryBytes() const { return FLibrary.Size; }

  // Room for count more bytes at the end of the library's or the index's block; the caller fills
  // all of it before the next commit.
  uint8_t* ExtendLibrary(size_t count) { return FLibrary.Extend(count); }
  uint8_t* ExtendIndex(size_t count) { return FIndex.Extend(count); }
  void AppendLibrary(const void* bytes, size_t count) {
    if (count > 0) std::memcpy(FLibrary.Extend(count), bytes, count);
  }
  void AppendIndex(const void* bytes, size_t count) {
    if (count > 0) std::memcpy(FIndex.Extend(count), bytes, count);
  }

  // Writes the library block, then the index block. On failure both files are truncated to their
  // ends after the last successful commit, the blocks are dropped, and the write failure (naming
  // its file) is returned.
  Status Commit();

 private:
  // A growable byte block that does not clear what it hands out.
  struct Block {
    std::unique_ptr<uint8_t[]> Data;
    size_t Size = 0;
    size_t Capacity = 0;
    uint8_t* Extend(size_t count) {
      if (Size + count > Capacity) Grow(Size + count);
      uint8_t* at = Data.get() + Size;
      Size += count;
      return at;
    }
    void Grow(size_t needed);
  };

  FileStream& FLibraryFile;
  FileStream& FIndexFile;
  Block FLibrary;
  Block FIndex;
  int64_t FLibraryCommitted = 0;
  int64_t FIndexCommitted = 0;
};

}  // namespace vorl
