/*
 * Turns a library, given by path or held open, into a key from device, inode and birth time, finds
 * the name it goes by now, and guards access to the journal's folders and files. Failures to find
 * a key or a path come back as empty strings, so callers must test for them. CheckFolder vets or
 * makes one folder level, while OpenStateFile does its type checks on the opened handle, which
 * OpenStateFolder turns into a directory stream.
 */
#include "journal/journal_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/paths.h"

namespace vorl {

namespace {

std::string KeyOf(int folder, const char* path, int flags) {
  struct statx info {};
  if (::statx(folder, path, flags, STATX_INO | STATX_BTIME, &info) != 0) return {};
  // Birth time in nanoseconds, or 0 where the file system reports none: 1 s and 5 ns give
  // 1000000005, written 3b9aca05 in the key.
  const unsigned long long birth =
      (info.stx_mask & STATX_BTIME) != 0
          ? static_cast<unsigned long long>(info.stx_btime.tv_sec) * 1000000000ull +
                info.stx_btime.tv_nsec
          : 0;
  char key[96];
  std::snprintf(key, sizeof key, "%llx-%llx-%llx",
                static_cast<unsigned long long>(::makedev(info.stx_dev_major, info.stx_dev_minor)),
                static_cast<unsigned long long>(info.stx_ino), birth);
  return key;
}

}  // namespace

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  std::string found = real != nullptr ? real : std::string();
  std::free(real);
  return found;
}

std::string LibraryKey(const std::string& libraryPath) {
  return KeyOf(AT_FDCWD, libraryPath.c_str(), 0);
}

std::string LibraryKey(const FileStream& library) {
  if (!library.IsOpen()) return {};
  // The empty path with AT_EMPTY_PATH asks about the open descriptor itself, so a rename does not
  // change the key.
  return KeyOf(library.Handle(), "", AT_EMPTY_PATH);
}

std::string HeldFilePath(const FileStream& library) {
  if (!library.IsOpen()) return {};
  if (library.IsFileAt(library.Path())) {
    const std::string real = RealPath(library.Path());
    if (!real.empty() && library.IsFileAt(real)) return real;
  }
  // Renamed since it was opened: the system keeps the open file's name as it is now.
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", library.Handle());
  std::string name(4096, '\0');
  const ssize_t length = ::readlink(link, name.data(), name.size());
  // readlink adds no terminator and cuts long names silently, so a completely filled buffer counts
  // as a failure.
  if (length <= 0 || static_cast<size_t>(length) >= name.size()) return {};
  name.resize(static_cast<size_t>(length));
  // A deleted file's name ends in " (deleted)", and leads nowhere (or to another file).
  if (name[0] != '/' || !library.IsFileAt(name)) return {};
  return name;
}

// Zero-padded decimal, so names sort by number up to 16 digits: 42 becomes 0000000000000042 plus
// the suffix.
std::string EntryName(uint64_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "%016llu%s", static_cast<unsigned long long>(number),
                kEntrySuffix);
  return name;
}

// A missing folder with create false is Ok with exists left false; only a folder that passed every
// check sets it.
Status CheckFolder(const std::string& path, bool create, bool& exists) {
  exists = false;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT && (create || errno != ENOTDIR)) {
      return Status(StatusCode::OpenFailed,
                    "Cannot read the undo journal folder " + path + ". " + FileErrorReason(errno));
    }
    if (!create) return Status::Ok();
    // EEXIST is accepted because another program may have made the folder since the lstat; the
    // second lstat then fills info for the checks below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      return Status(StatusCode::CreateFailed, "Cannot create the undo journal folder " + path +
                                                  ". " + FileErrorReason(errno));
    }
    if (::lstat(path.c_str(), &info) != 0) {
      return Status(StatusCode::CreateFailed,
                    "Cannot create the undo journal folder " + path + ".");
    }
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return Status(StatusCode::Refused, "The undo journal folder " + path +
                                           " is not a folder of yours (a link or another "
                                           "user's); the journal is not used through it.");
  }
  // Mode 0755 leaves 0055 under this mask, so it is tightened to 0700.
  if ((info.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    return Status(StatusCode::Refused,
                  "The undo journal folder " + path + " is open to other users.");
  }
  exists = true;
  return Status::Ok();
}

int OpenStateFile(const std::string& path, int flags, bool folder) {
  struct stat info {};
  const auto fits = [folder](const struct stat& found) {
    return folder ? S_ISDIR(found.st_mode) : S_ISREG(found.st_mode);
  };
  // A failed lstat goes on to open, since flags may ask for the file to be created.
  if (::lstat(path.c_str(), &info) == 0 && !fits(info)) return -1;
  const int handle = ::open(
      path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0), 0600);
  if (handle < 0) return -1;
  // Checked again on the handle, as the path may have been replaced since the lstat.
  if (::fstat(handle, &info) != 0 || !fits(info)) {
    ::close(handle);
    return -1;
  }
  return handle;
}

DIR* OpenStateFolder(const std::string& path) {
  const int handle = OpenStateFile(path, O_RDONLY, true);
  if (handle < 0) return nullptr;
  DIR* dir = ::fdopendir(handle);
  // On success the stream owns the handle and closedir closes it.
  if (dir == nullptr) ::close(handle);
  return dir;
}

}  // namespace vorl
