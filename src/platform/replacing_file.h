#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"
#include "platform/write_aside.h"

namespace vorl {

// A new or replaced file written in order through a buffer, over WriteAsideFile: it appears at its
// path whole, or not at all (see there for the checks on the target and what a failure leaves).
// Messages name the final path. Destroyed without Commit, the temporary file is removed.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  Status Open(const std::string& path);
  // Writes all bytes (buffered); after a failure every further write fails with the same status.
  Status Write(const void* data, int64_t count);
  // Writes what is buffered, flushes and closes the file and renames it over the final path.
  Status Commit();
  // Writes what is buffered and leaves the file unfinished, for a caller that finishes it with
  // others (CommitBoth over Aside()).
  Status FlushBuffer() { return Flush(); }
  WriteAsideFile& Aside() { return FFile; }
  // Removes the temporary file; nothing is left behind.
  void Abandon();

  const std::string& Path() const { return FFile.Path(); }
  // The first failure of Open, Write or Commit, or success.
  const Status& Failure() const { return FFailure; }

 private:
  Status Flush();

  WriteAsideFile FFile;
  std::string FBuffer;
  Status FFailure;
};

}  // namespace vorl
