#pragma once

// The folders and names of the journal on disk, shared by the journal and its recorder.

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace vorl {

// The library's identity: device, inode and birth time (where the file system keeps one). A
// renamed library keeps it; a new file that takes the name of a deleted one does not. Empty when
// the file cannot be found.
std::string LibraryKey(const std::string& libraryPath);

// The file name of entry `number`.
std::string EntryName(uint64_t number);

// A folder of the journal's chain: a real folder (not a link to one) of this user, not open to
// others; made (0700) when `create` and missing. `exists` tells whether it is there now.
Status CheckFolder(const std::string& path, bool create, bool& exists);

}  // namespace vorl
