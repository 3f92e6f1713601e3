#pragma once

#include <string>

#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl {

// Opens a library file in the given mode and decides its type from byte 0 (an empty file is
// type 1). Fails with the file stream's message.
Status OpenLibraryStream(const std::string& path, FileMode mode, FileStream& stream,
                         int& libraryType);

// The text the window and the command line show when a library cannot be opened or holds no record.
std::string ErrorOpeningText(const std::string& path);

}  // namespace vorl
