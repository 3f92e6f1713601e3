#pragma once

// The folders and names of the journal on disk, shared by every part of the journal.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl {

// An entry's file is named by its number (EntryName) and this suffix, and renamed with the second
// added when it is set aside as damaged.
inline constexpr const char* kEntrySuffix = ".edit";
inline constexpr const char* kDamagedSuffix = ".damaged";

// The absolute path `path` leads to, links followed; empty when it leads nowhere.
std::string RealPath(const std::string& path);

// The library's identity: device, inode and birth time (where the file system keeps one). A
// renamed library keeps it; a new file that takes the name of a deleted one does not. Empty when
// the file cannot be found.
std::string LibraryKey(const std::string& libraryPath);
// The same of the file a stream holds, whatever name leads to it now (or none).
std::string LibraryKey(const FileStream& library);

// The absolute path that leads to the file `library` holds now: the stream's own path while it
// still does, else the name the system knows the open file by (it follows a rename). Empty when no
// name leads to it (it was deleted, and perhaps another file put in its place).
std::string HeldFilePath(const FileStream& library);

// Opens a file (or, `folder`, a folder) of the state folder as the entries are opened: never
// through a symbolic link, never waiting (O_NONBLOCK: a FIFO would else hold the open until a
// writer came), and only when it is a regular file (or a folder). Anything else found at the path
// is not opened at all (opening a device may do something). -1 when it cannot be opened so.
int OpenStateFile(const std::string& path, int flags, bool folder = false);
// The same for a folder, to be read (closedir).
DIR* OpenStateFolder(const std::string& path);

// The room a file takes on the disk: a hole (a sparse file put among the entries) holds nothing,
// and counting its length would push out the real history.
inline int64_t RoomOf(const struct stat& info) {
  return std::min<int64_t>(info.st_size, int64_t{info.st_blocks} * 512);
}

// The file name of entry `number`.
std::string EntryName(uint64_t number);

// A folder of the journal's chain: a real folder (not a link to one) of this user, not open to
// others; made (0700) when `create` and missing. `exists` tells whether it is there now.
Status CheckFolder(const std::string& path, bool create, bool& exists);

}  // namespace vorl
