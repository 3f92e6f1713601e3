/*
 * Splits paths as plain text, finds the user's folders from the environment, and tests, creates
 * and flushes folders through POSIX calls. CreateFolders builds on CreateFolder, one level at a
 * time, and reports only success; MakeFolder makes a single level and gives the reason when it
 * fails.
 */
#include "platform/paths.h"

#include "platform/file_stream.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vorl {

std::string GetFileFolder(const std::string& path) {
  const size_t last = path.rfind(kPathSeparator);
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string GetFileBaseName(const std::string& path) {
  const size_t last = path.rfind(kPathSeparator);
  const std::string name = last == std::string::npos ? path : path.substr(last + 1);
  // Cuts by count and looks for no dot: "tiles.bmp" gives "tiles", but "a.jpeg" gives "a.".
  return name.size() <= 4 ? std::string() : name.substr(0, name.size() - 4);
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

std::string ConfigHome() {
  // A relative value is ignored like an unset one, so the result does not depend on the current
  // folder.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return config;
  }
  return HomeFolder() + "/.config";
}

bool FileExists(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file counts and a dangling link does not.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CreateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  // mkdir reports EEXIST for a plain file of that name as well, hence the second test.
  return errno == EEXIST && FolderExists(path);
}

Status MakeFolder(const std::string& path) {
  if (FolderExists(path)) return Status::Ok();
  std::string parent = GetFileFolder(path);
  // A bare name has no folder part; its parent is the current folder.
  if (parent.empty()) parent = ".";
  struct stat info {};
  int error = 0;
  // With a parent of mode 0555, mkdir is not even tried, because root would succeed there.
  if (::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
      (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    error = EACCES;
  } else if (::mkdir(path.c_str(), 0777) == 0 || FolderExists(path)) {
    return Status::Ok();
  } else {
    error = errno;
  }
  return Status(StatusCode::CreateFailed,
                "Cannot create folder " + path + ". " + FileErrorReason(error));
}

bool CreateFolders(const std::string& path) {
  if (path.empty() || FolderExists(path)) return !path.empty();
  // The search starts at 1 to pass over a leading separator: "/a/b/c" tries "/a", then "/a/b", and
  // the final call makes "/a/b/c".
  for (size_t next = path.find(kPathSeparator, 1); next != std::string::npos;
       next = path.find(kPathSeparator, next + 1)) {
    // A parent that cannot be made shows in the failure of the last one.
    (void)CreateFolder(path.substr(0, next));
  }
  return CreateFolder(path);
}

void SyncFolderOf(const std::string& path) {
  const std::string folder = GetFileFolder(path);
  const int folderHandle =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderHandle >= 0) {
    ::fsync(folderHandle);
    ::close(folderHandle);
  }
}

}  // namespace vorl
