#include "platform/file_stream.h"

#include "platform/file_faults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace vorl {

std::string FileErrorReason(int error) {
  switch (error) {
    case EWOULDBLOCK:
      return "The file is in use by another program or another window.";
    case EROFS:
    case EACCES:
    case EPERM:
      return "Access is denied (the file or its folder is read-only or not yours).";
    case ENOENT:
      return "The file or its folder does not exist.";
    case ENOSPC:
      return "There is not enough space on the disk.";
    case EISDIR:
      return "It is a folder, not a file.";
    case ELOOP:
      return "It is a symbolic link, which is not followed here.";
    case EEXIST:
    case ENOTDIR:
      return "A file of that name is in the way.";
    default: {
      std::string text = std::strerror(error);
      return text + ".";
    }
  }
}

std::string NotRegularFileReason(unsigned mode) {
  if (S_ISDIR(mode)) return "It is a folder, not a file.";
  if (S_ISFIFO(mode)) return "It is a FIFO (named pipe), not a regular file.";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "It is a device, not a regular file.";
  if (S_ISSOCK(mode)) return "It is a socket, not a regular file.";
  return "It is not a regular file.";
}

namespace {

bool Creates(FileMode mode) { return mode == FileMode::Create || mode == FileMode::CreateWhole; }

// The most one write call hands the system (see WriteAt).
constexpr int64_t kWriteSliceBytes = int64_t{1} << 20;

// Locks a file that was just opened and makes it ready for its mode; 0 when it is, else the error
// that tells why not. The lock comes first, so that nothing looked at (the length above all) can
// change under another holder between the look and the use.
// Not an errno: the file is not a regular one (the message then says what it is).
constexpr int kNotRegular = -1;

int LockAndPrepare(int handle, FileMode mode) {
  if (::flock(handle, (mode == FileMode::ReadShared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    return errno;
  }
  struct stat info {};
  if (::fstat(handle, &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return kNotRegular;
  // Root may write any file; a file with no write bit at all is still treated as read-only.
  if (mode != FileMode::Read && mode != FileMode::ReadShared &&
      (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return EACCES;
  // Emptied only when it is not empty already: truncating costs as much as a small file's writing.
  if (Creates(mode) && info.st_size > 0 && ::ftruncate(handle, 0) != 0) return errno;
  // O_NONBLOCK was for the open only. The open set no other status flag, so 0 clears just it.
  if (::fcntl(handle, F_SETFL, 0) != 0) return errno;
  return 0;
}

}  // namespace

// A close failure here has no one to tell; writers that care close explicitly and check.
FileStream::~FileStream() { (void)Close(); }

FileStream::FileStream(FileStream&& other) noexcept
    : FHandle(std::exchange(other.FHandle, -1)),
      FPath(std::move(other.FPath)),
      FMode(other.FMode),
      FPosition(other.FPosition),
      FNamed(other.FNamed) {}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
  if (this != &other) {
    (void)Close();  // as in the destructor
    FHandle = std::exchange(other.FHandle, -1);
    FPath = std::move(other.FPath);
    FMode = other.FMode;
    FPosition = other.FPosition;
    FNamed = other.FNamed;
  }
  return *this;
}

Status FileStream::Failure(StatusCode code, const char* what, int error) const {
  return Status(code, std::string(what) + FPath + ". " + FileErrorReason(error));
}

Status FileStream::Open(const std::string& path, FileMode mode, FileLinks links) {
  (void)Close();  // a stream opened again lets go of its old file, as in the destructor
  FPath = path;
  FMode = mode;
  FPosition = 0;
  FNamed = true;
  const bool create = Creates(mode);
  const char* what = create ? "Cannot create file " : "Cannot open file ";
  const StatusCode code = create ? StatusCode::CreateFailed : StatusCode::OpenFailed;
  if (FileFaults::Fail(FileOp::Open, path)) return Failure(code, what, EIO);

  int handle = -1;
  bool created = false;
  if (create) {
    // Most files a writer creates are new (an export into an empty folder). One created here is a
    // regular, empty file that no one else had open: it needs the lock (none for CreateWhole) and
    // nothing else.
    handle = ::open(
        path.c_str(),
        O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | (links == FileLinks::Refuse ? O_NOFOLLOW : 0),
        0666);
    created = handle >= 0;
    if (!created && errno != EEXIST) return Failure(code, what, errno);
  }
  if (!created) {
    int flags = O_CLOEXEC | O_NONBLOCK;  // non-blocking only so that a FIFO cannot hang the open
    if (links == FileLinks::Refuse) flags |= O_NOFOLLOW;
    switch (mode) {
      case FileMode::Read:
      case FileMode::ReadShared:
        flags |= O_RDONLY;
        break;
      case FileMode::Write:
        flags |= O_WRONLY;
        break;
      case FileMode::ReadWrite:
        flags |= O_RDWR;
        break;
      case FileMode::Create:
      case FileMode::CreateWhole:
        flags |= O_RDWR | O_CREAT;
        break;  // emptied only once locked
    }
    handle = ::open(path.c_str(), flags, 0666);
    if (handle < 0) {
      // A FIFO without a reader fails a writing open (ENXIO); say what it is instead.
      const int error = errno;
      struct stat info {};
      if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return Status(code, what + path + ". " + NotRegularFileReason(info.st_mode));
      }
      return Failure(code, what, error);
    }
  }
  int error = 0;
  if (!created) {
    error = LockAndPrepare(handle, mode);
  } else if (mode != FileMode::CreateWhole && ::flock(handle, LOCK_EX | LOCK_NB) != 0) {
    error = errno;
  }
  if (error != 0) {
    struct stat info {};
    const bool irregular = error == kNotRegular && ::fstat(handle, &info) == 0;
    ::close(handle);
    if (irregular) return Status(code, what + path + ". " + NotRegularFileReason(info.st_mode));
    return Failure(code, what, error);
  }
  FHandle = handle;
  return Status::Ok();
}

int OpenUnnamedFile(const std::string& folder, unsigned permissions) {
  const int handle = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, permissions);
  // Without /proc an unnamed file cannot be given a name later.
  if (handle >= 0 && ::access("/proc/self/fd", X_OK) != 0) {
    ::close(handle);
    errno = EOPNOTSUPP;
    return -1;
  }
  return handle;
}

int NameUnnamedFile(int handle, const std::string& path) {
  char source[64];
  std::snprintf(source, sizeof source, "/proc/self/fd/%d", handle);
  return ::linkat(AT_FDCWD, source, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

Status FileStream::OpenUnnamed(const std::string& folder, const std::string& path) {
  (void)Close();
  FPath = path;
  FMode = FileMode::Create;
  FPosition = 0;
  if (FileFaults::Fail(FileOp::Open, path))
    return Failure(StatusCode::CreateFailed, "Cannot create file ", EIO);
  int handle = OpenUnnamedFile(folder, 0600);
  if (handle < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return Failure(StatusCode::CreateFailed, "Cannot create file ", errno);
    }
    handle = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle < 0) return Failure(StatusCode::CreateFailed, "Cannot create file ", errno);
    FNamed = true;
  } else {
    FNamed = false;
  }
  // Private whatever the umask; held, so that once it has a name readers find it in use.
  if (::fchmod(handle, 0600) != 0 || ::flock(handle, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (FNamed) ::unlink(path.c_str());
    ::close(handle);
    return Failure(StatusCode::CreateFailed, "Cannot create file ", error);
  }
  FHandle = handle;
  return Status::Ok();
}

Status FileStream::NameFile() {
  if (FNamed) return Status::Ok();
  if (FHandle < 0) return Failure(StatusCode::WriteFailed, "Cannot create file ", EBADF);
  if (FileFaults::Fail(FileOp::Rename, FPath)) {
    return Failure(StatusCode::WriteFailed, "Cannot create file ", EIO);
  }
  if (const int error = NameUnnamedFile(FHandle, FPath); error != 0) {
    return Failure(StatusCode::WriteFailed, "Cannot create file ", error);
  }
  FNamed = true;
  return Status::Ok();
}

void FileStream::Adopt(int handle, const std::string& path, FileMode mode) {
  (void)Close();
  FNamed = true;
  FHandle = handle;
  FPath = path;
  FMode = mode;
  FPosition = 0;
}

Status FileStream::Close() {
  if (FHandle < 0) return Status::Ok();
  const bool injected = FileFaults::Fail(FileOp::Close, FPath);
  const int result = ::close(FHandle);  // releases the lock as well, whatever it returns
  const int error = errno;
  FHandle = -1;
  if (injected) return Failure(StatusCode::WriteFailed, "Cannot close file ", EIO);
  if (result != 0 && error != EINTR)
    return Failure(StatusCode::WriteFailed, "Cannot close file ", error);
  return Status::Ok();
}

bool FileStream::IsFileAt(const std::string& path) const {
  struct stat opened {};
  struct stat named {};
  return FHandle >= 0 && ::fstat(FHandle, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

int64_t FileStream::Size() const {
  struct stat info {};
  if (FHandle < 0 || ::fstat(FHandle, &info) != 0) return -1;
  return info.st_size;
}

int64_t FileStream::ReadAt(int64_t offset, void* buffer, int64_t count) const {
  if (FHandle < 0 || offset < 0 || count < 0) return -1;
  if (FileFaults::Fail(FileOp::Read, FPath)) {
    errno = EIO;
    return -1;
  }
  auto* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t got =
        ::pread(FHandle, out + done, static_cast<size_t>(count - done), offset + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

int64_t FileStream::Read(void* buffer, int64_t count) {
  const int64_t got = ReadAt(FPosition, buffer, count);
  if (got > 0) FPosition += got;
  return got;
}

Status FileStream::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  if (FHandle < 0) return Failure(StatusCode::WriteFailed, "Cannot write to file ", EBADF);
  if (offset < 0 || count < 0)
    return Failure(StatusCode::WriteFailed, "Cannot write to file ", EINVAL);
  if (FileFaults::Fail(FileOp::Write, FPath))
    return Failure(StatusCode::WriteFailed, "Cannot write to file ", EIO);
  const auto* in = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // At most 1 MiB a call: written into new pages of a file, larger calls cost far more
    // processor time here (240 MB into a new file: about 30 ms in 1 MiB calls, 150–460 ms in
    // calls of 2, 4 or 8 MiB, on Linux 6.18), for the same bytes.
    const int64_t slice = std::min(count - done, kWriteSliceBytes);
    const ssize_t put = ::pwrite(FHandle, in + done, static_cast<size_t>(slice), offset + done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return Failure(StatusCode::WriteFailed, "Cannot write to file ", errno);
    }
    done += put;
  }
  return Status::Ok();
}

Status FileStream::Write(const void* buffer, int64_t count) {
  Status status = WriteAt(FPosition, buffer, count);
  if (status) FPosition += count;
  return status;
}

Status FileStream::Truncate(int64_t length) {
  if (FHandle < 0 || ::ftruncate(FHandle, length) != 0) {
    return Failure(StatusCode::WriteFailed, "Cannot write to file ", FHandle < 0 ? EBADF : errno);
  }
  return Status::Ok();
}

Status FileStream::Sync() {
  if (FHandle >= 0 && FileFaults::Fail(FileOp::Sync, FPath)) {
    return Failure(StatusCode::WriteFailed, "Cannot write to file ", EIO);
  }
  if (FHandle >= 0 && FileFaults::FlushesSkipped()) return Status::Ok();
  if (FHandle < 0 || ::fdatasync(FHandle) != 0) {
    return Failure(StatusCode::WriteFailed, "Cannot write to file ", FHandle < 0 ? EBADF : errno);
  }
  return Status::Ok();
}

void FileStream::StartWriteback(int64_t offset, int64_t count) const {
  if (FHandle >= 0 && count > 0 && !FileFaults::FlushesSkipped())
    ::sync_file_range(FHandle, offset, count, SYNC_FILE_RANGE_WRITE);
}

Status ReadWholeFile(const std::string& path, std::string& bytes, int64_t maxBytes) {
  FileStream file;
  Status status = file.Open(path, FileMode::Read);
  if (!status) return status;
  const int64_t size = file.Size();
  if (size < 0 || size > maxBytes) {
    return Status(StatusCode::TooLarge, "Cannot read file " + path + ". It is too large.");
  }
  bytes.resize(static_cast<size_t>(size));
  const int64_t got = file.ReadAt(0, bytes.data(), size);
  if (got < 0) return Status(StatusCode::ReadFailed, "Cannot read file " + path + ".");
  bytes.resize(static_cast<size_t>(got));
  return Status::Ok();
}

Status WriteWholeFile(const std::string& path, const void* bytes, int64_t size) {
  FileStream file;
  Status status = file.Open(path, FileMode::CreateWhole);
  if (!status) return status;  // nothing was created or emptied
  status = file.Write(bytes, size);
  if (status) status = file.Close();  // a failed close may have lost what was written
  if (!status) std::remove(path.c_str());
  return status;
}

}  // namespace vorl
