#include "build/tree_file_reader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/file_faults.h"

namespace vorl {

namespace {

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

bool TreeFileReader::Read(const std::string& folder, const std::string& name, int64_t maxBytes,
                          std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (FileFaults::Fail(FileOp::Open)) return false;
  const int folderHandle = FolderHandle(folder);
  if (folderHandle < 0) return false;
  // Non-blocking only so that a FIFO cannot hang the open; it changes nothing for regular files.
  const Descriptor file(::openat(folderHandle, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.Get() < 0) return false;
  static int mode = getenv("EXPLOCK") ? atoi(getenv("EXPLOCK")) : 2;
  bool isBmp = name.size() > 4 && name.compare(name.size() - 4, 4, ".bmp") == 0;
  if ((mode == 2 || (mode == 1 && isBmp)) && ::flock(file.Get(), LOCK_SH | LOCK_NB) != 0) return false;
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes) {
    return false;
  }
  if (FileFaults::Fail(FileOp::Read)) return false;
  bytes.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::pread(file.Get(), bytes.data() + done, bytes.size() - done,
                                static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // an error, or the file shrank while it was read
    done += static_cast<size_t>(got);
  }
  if (done != bytes.size()) return false;
  return true;
}

}  // namespace vorl
