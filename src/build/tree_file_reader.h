#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorl {

// Reads the many small files of an export tree (a bitmap and a placement file per image) whole,
// with as few system calls as a plain read allows: each file is opened relative to its folder,
// whose handle stays open while the build reads from that folder, and its size comes from one
// fstat. Opening a file costs most of the build's time, so this matters: the general file stream
// (with its exclusive lock and mode juggling) takes about twice as long per file.
//
// Each file is held under a shared lock while it is read, so a file that another instance of the
// program is writing (under its exclusive lock) is refused rather than read half-written, and no
// writer can start on it meanwhile. Only regular files are read. The file-fault test seam counts
// one Open and one Read per file, as the file stream would.
class TreeFileReader {
 public:
  TreeFileReader() = default;
  ~TreeFileReader();
  TreeFileReader(const TreeFileReader&) = delete;
  TreeFileReader& operator=(const TreeFileReader&) = delete;

  // Reads folder/name whole into bytes (resized to the file's length). False when the folder or
  // the file cannot be opened, the file is locked by a writer, is not a regular file, is larger
  // than maxBytes, or cannot be read.
  bool Read(const std::string& folder, const std::string& name, int64_t maxBytes,
            std::vector<uint8_t>& bytes);

 private:
  struct Folder {
    std::string Path;
    int Handle = -1;
    uint64_t LastUse = 0;
  };

  int FolderHandle(const std::string& path);

  // The image folder and its Placements folder are used in turn; two handles serve both.
  Folder FFolders[2];
  uint64_t FUses = 0;
};

}  // namespace vorl
