#include "builder/tree_file_reader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_faults.h"

namespace vorl {

namespace {

// Room for every placement file and most bitmaps of an export tree in one read.
constexpr size_t kFirstReadBytes = size_t{1} << 16;

// Closes a descriptor on every way out of a read.
class Descriptor {
 public:
  explicit Descriptor(int handle) : FHandle(handle) {}
  ~Descriptor() {
    if (FHandle >= 0) ::close(FHandle);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return FHandle; }

 private:
  int FHandle;
};

}  // namespace

TreeFileReader::~TreeFileReader() {
  for (Folder& folder : FFolders) {
    if (folder.Handle >= 0) ::close(folder.Handle);
  }
}

int TreeFileReader::FolderHandle(const std::string& path) {
  ++FUses;
  Folder* oldest = &FFolders[0];
  for (Folder& folder : FFolders) {
    if (folder.Handle >= 0 && folder.Path == path) {
      folder.LastUse = FUses;
      return folder.Handle;
    }
    if (folder.LastUse < oldest->LastUse) oldest = &folder;
  }
  // A folder that cannot be opened is not kept: its files then fail to open one by one.
  const int handle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return -1;
  if (oldest->Handle >= 0) ::close(oldest->Handle);
  *oldest = Folder{path, handle, FUses};
  return handle;
}

void TreeFileReader::Reserve(size_t size, size_t keep) {
  if (size <= FCapacity) return;
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(size);
  if (keep > 0) std::memcpy(buffer.get(), FBuffer.get(), keep);
  FBuffer = std::move(buffer);
  FCapacity = size;
}

bool TreeFileReader::Read(const std::string& folder, const std::string& name, int64_t maxBytes,
                          Lock lock, std::span<const uint8_t>& bytes) {
  bytes = {};
  if (FileFaults::Fail(FileOp::Open)) return false;
  const int folderHandle = FolderHandle(folder);
  if (folderHandle < 0) return false;
  // Non-blocking only so that a FIFO cannot hang the open; it changes nothing for regular files.
  const Descriptor file(::openat(folderHandle, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.Get() < 0) return false;
  if (lock == Lock::AgainstWriters && ::flock(file.Get(), LOCK_SH | LOCK_NB) != 0) return false;
  if (FileFaults::Fail(FileOp::Read)) return false;

  Reserve(kFirstReadBytes, 0);
  size_t done = 0;
  bool sized = false;
  for (;;) {
    const ssize_t got =
        ::pread(file.Get(), FBuffer.get() + done, FCapacity - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    done += static_cast<size_t>(got);
    if (done < FCapacity) break;  // short of the buffer: the end of the file
    if (!sized) {
      // A large file: make sure it is a regular file of an acceptable size before taking more.
      struct stat info {};
      if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes) {
        return false;
      }
      sized = true;
      // One byte more than its size, so that the read which reaches the end comes back short.
      Reserve(static_cast<size_t>(info.st_size) + 1, done);
    } else {
      Reserve(FCapacity * 2, done);  // it grew while it was read
    }
    if (static_cast<int64_t>(done) > maxBytes) return false;
  }
  if (static_cast<int64_t>(done) > maxBytes) return false;
  bytes = std::span<const uint8_t>(FBuffer.get(), done);
  return true;
}

bool TreeFileReader::Exists(const std::string& folder, const std::string& name) {
  const int folderHandle = FolderHandle(folder);
  if (folderHandle < 0) return false;
  struct stat info {};
  return ::fstatat(folderHandle, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace vorl
