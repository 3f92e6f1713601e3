#pragma once

#include <cstdint>
#include <string>

#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl {

// A file written under a temporary name beside its final path and renamed over that path only
// once it is complete, so a failed or interrupted writer never leaves half a file under the name
// the user asked for, and an existing file there stays whole until the new one replaces it.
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
  // Writes what is buffered, closes the file and renames it over the final path.
  Status Commit();
  // Removes the temporary file; nothing is left behind.
  void Abandon();

  const std::string& Path() const { return FPath; }
  // The first failure of Open, Write or Commit, or success.
  const Status& Failure() const { return FFailure; }

 private:
  Status Flush();
  Status Named(Status status) const;

  FileStream FFile;
  std::string FPath;
  std::string FTemporary;
  std::string FBuffer;
  Status FFailure;
};

}  // namespace vorl
