#pragma once

#include <cstdint>
#include <string>

#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl {

// Opens a library file in the given mode and decides its type from byte 0 (an empty file is
// type 1). Fails with the file stream's message.
Status OpenLibraryStream(const std::string& path, FileMode mode, FileStream& stream,
                         int& libraryType);

// The text the window and the command line show when a library cannot be opened or holds no record:
// "Error opening <path>", and the reason on a second line when one is given.
std::string ErrorOpeningText(const std::string& path, const std::string& reason = {});

// Why a library could not be opened, for the second line of ErrorOpeningText: the reason part of
// the file stream's "Cannot open file <path>. <reason>" (in use by another window, access denied,
// a folder, ...), or its whole message when it has another form.
std::string OpenFailureReason(const std::string& path, const Status& failure);

// Why a library that opened holds no record: too short for the header of its type, or nothing
// after the header.
std::string NoRecordReason(int64_t fileSize, int libraryType);

}  // namespace vorl
