#include "platform/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/paths.h"

namespace vorl {

namespace {

constexpr size_t kBufferBytes = size_t{64} * 1024;

}  // namespace

ReplacingFile::~ReplacingFile() { Abandon(); }

Status ReplacingFile::Named(Status status) const {
  if (status || FTemporary.empty()) return status;
  std::string message = status.Message();
  for (size_t at = message.find(FTemporary); at != std::string::npos;
       at = message.find(FTemporary, at + FPath.size())) {
    message.replace(at, FTemporary.size(), FPath);
  }
  return Status(status.Code(), message);
}

Status ReplacingFile::Open(const std::string& path) {
  Abandon();
  FPath = path;
  FFailure = Status::Ok();
  FBuffer.clear();
  if (FolderExists(path)) {
    return Status(StatusCode::CreateFailed,
                  "Cannot create file " + path + ". It is a folder, not a file.");
  }
  if (FileExists(path)) {
    Status held = FTarget.Open(path, FileMode::Write);  // only locks it: nothing is written
    if (!held) return FFailure = held;
  }
  // Reserve a unique name beside the target (same folder, so the rename cannot cross devices).
  std::string temporary = path + ".XXXXXX";
  const int handle = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (handle < 0) {
    const int error = errno;
    static_cast<void>(FTarget.Close());
    return Status(StatusCode::CreateFailed,
                  "Cannot create file " + path + ". " +
                      (error == ENOENT ? std::string("The folder does not exist.")
                                       : std::string(std::strerror(error)) + "."));
  }
  // mkostemp makes the file private; give it the mode a newly created file gets, or the mode of
  // the file it replaces.
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) {
    ::fchmod(handle, old.st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(handle, 0666 & ~mask);
  }
  ::close(handle);
  FTemporary = temporary;
  Status status = FFile.Open(FTemporary, FileMode::Create);
  if (!status) {
    FFailure = Named(status);
    Abandon();
    return FFailure;
  }
  FBuffer.reserve(kBufferBytes);
  return Status::Ok();
}

Status ReplacingFile::Flush() {
  if (FBuffer.empty() || !FFailure) return FFailure;
  Status status = FFile.Write(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
  FBuffer.clear();
  if (!status) FFailure = Named(status);
  return FFailure;
}

Status ReplacingFile::Write(const void* data, int64_t count) {
  if (!FFailure) return FFailure;
  if (!FFile.IsOpen()) {
    return FFailure = Status(StatusCode::WriteFailed,
                             "Cannot write to file " + FPath + ". It is not open.");
  }
  const auto bytes = static_cast<size_t>(count);
  if (FBuffer.size() + bytes > kBufferBytes) {
    if (Status status = Flush(); !status) return status;
  }
  if (bytes >= kBufferBytes) {
    Status status = FFile.Write(data, count);
    if (!status) FFailure = Named(status);
    return FFailure;
  }
  FBuffer.append(static_cast<const char*>(data), bytes);
  return Status::Ok();
}

Status ReplacingFile::Commit() {
  Status status = Flush();
  if (status && !FFile.IsOpen()) {
    status = Status(StatusCode::WriteFailed, "Cannot write to file " + FPath + ". It is not open.");
  }
  if (status) status = Named(FFile.Close());
  if (status && ::rename(FTemporary.c_str(), FPath.c_str()) != 0) {
    const int error = errno;
    status = Status(StatusCode::WriteFailed,
                    "Cannot write to file " + FPath + ". " + std::strerror(error) + ".");
  }
  if (!status) {
    FFailure = status;
    Abandon();
    return status;
  }
  FTemporary.clear();
  static_cast<void>(FTarget.Close());  // the old file is gone from the path; nothing was written
  return Status::Ok();
}

void ReplacingFile::Abandon() {
  if (FFile.IsOpen()) static_cast<void>(FFile.Close());  // the file is removed anyway
  if (!FTemporary.empty()) std::remove(FTemporary.c_str());
  FTemporary.clear();
  if (FTarget.IsOpen()) static_cast<void>(FTarget.Close());
  FBuffer.clear();
}

}  // namespace vorl
