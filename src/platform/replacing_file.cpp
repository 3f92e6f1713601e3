/*
 * Gathers small writes in memory and passes them in order to a write-aside file, which Commit puts
 * in place. The first failure stays in FFailure, which Write and Flush check before doing
 * anything, so later calls return it until Open starts afresh.
 */
#include "platform/replacing_file.h"

namespace vorl {

namespace {

constexpr size_t kBufferBytes = size_t{64} * 1024;

}  // namespace

ReplacingFile::~ReplacingFile() { Abandon(); }

Status ReplacingFile::Open(const std::string& path) {
  Abandon();
  FFailure = FFile.Open(path);
  if (FFailure) FBuffer.reserve(kBufferBytes);
  return FFailure;
}

Status ReplacingFile::Flush() {
  if (FBuffer.empty() || !FFailure) return FFailure;
  FFailure = FFile.Stream().Write(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
  FBuffer.clear();
  return FFailure;
}

Status ReplacingFile::Write(const void* data, int64_t count) {
  if (!FFailure) return FFailure;
  if (!FFile.IsOpen()) {
    return FFailure = Status(StatusCode::WriteFailed,
                             "Cannot write to file " + Path() + ". It is not open.");
  }
  const auto bytes = static_cast<size_t>(count);
  // With 60000 bytes held, a write of 10000 would pass 65536, so the 60000 go out first. A block
  // of 65536 or more then skips the buffer without overtaking earlier bytes.
  if (FBuffer.size() + bytes > kBufferBytes) {
    if (Status status = Flush(); !status) return status;
  }
  if (bytes >= kBufferBytes) return FFailure = FFile.Stream().Write(data, count);
  FBuffer.append(static_cast<const char*>(data), bytes);
  return Status::Ok();
}

Status ReplacingFile::Commit() {
  Status status = Flush();
  if (status && !FFile.IsOpen()) {
    status =
        Status(StatusCode::WriteFailed, "Cannot write to file " + Path() + ". It is not open.");
  }
  if (status) status = FFile.Commit();
  if (!status) {
    FFailure = status;
    Abandon();
  }
  return status;
}

void ReplacingFile::Abandon() {
  FFile.Abandon();
  FBuffer.clear();
}

}  // namespace vorl
