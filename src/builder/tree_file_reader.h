#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vorl {

// Reads the many small files of an export tree (a bitmap and a placement file per image) whole,
// with as few system calls as a plain read allows. Opening and reading files is most of a build's
// time, and the general file stream (exclusive lock, mode changes, fstat calls) takes about twice
// as long per file. So: each file is opened relative to its folder, whose handle stays open while
// the build reads from that folder; a file is read into a reused buffer, and a read that comes
// back short of the buffer marks the end of the file (as it does for regular files), so a small
// file costs no fstat. A file that fills the buffer is checked with fstat (a regular file of at
// most maxBytes) and read on to its end.
//
// Only as much is checked as the callers need: a directory, FIFO or device fails (with fstat once
// it fills the buffer, else on its first read), and the file-fault test seam counts one Open and
// one Read per file, as the file stream would.
class TreeFileReader {
 public:
  TreeFileReader() = default;
  ~TreeFileReader();
  TreeFileReader(const TreeFileReader&) = delete;
  TreeFileReader& operator=(const TreeFileReader&) = delete;

  enum class Lock {
    // Held under a shared lock while it is read: a file that another instance of the program is
    // writing (under its exclusive lock) is refused, and no writer can start on it meanwhile.
    // Bitmaps need it: an empty file is a valid (empty) bitmap, so one caught between a writer's
    // emptying and writing it would otherwise become an empty record without a word.
    AgainstWriters,
    // No lock: for placement files, where a refused read and a torn one both end as a made-up
    // placement, so a lock would cost a system call per image and buy nothing.
    None,
  };

  // Reads folder/name whole. False when the folder or the file cannot be opened, the file is
  // locked by a writer (Lock::AgainstWriters), is larger than maxBytes, or cannot be read.
  // On success bytes covers the file's content, in a buffer that the next Read reuses.
  [[nodiscard]] bool Read(const std::string& folder, const std::string& name, int64_t maxBytes,
                          Lock lock, std::span<const uint8_t>& bytes);

  // Whether folder/name exists (as anything: a file that exists but cannot be read is reported
  // as such, not looked for elsewhere).
  [[nodiscard]] bool Exists(const std::string& folder, const std::string& name);

 private:
  struct Folder {
    std::string Path;
    int Handle = -1;
    uint64_t LastUse = 0;
  };

  int FolderHandle(const std::string& path);

  // Makes the buffer hold at least size bytes, keeping the first keep of them.
  void Reserve(size_t size, size_t keep);

  // The image folder and its Placements folder are used in turn; two handles serve both.
  Folder FFolders[2];
  uint64_t FUses = 0;
  std::unique_ptr<uint8_t[]> FBuffer;
  size_t FCapacity = 0;
};

}  // namespace vorl
