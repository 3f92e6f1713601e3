#include "library/library_file.h"

#include "library/library_format.h"

namespace vorl {

Status OpenLibraryStream(const std::string& path, FileMode mode, FileStream& stream,
                         int& libraryType) {
  // A stream opened for writing only cannot read its mark; read it through a short reading open
  // first (the exclusive lock forbids a second handle beside the writing one).
  const FileMode firstMode = mode == FileMode::Write ? FileMode::Read : mode;
  Status status = stream.Open(path, firstMode);
  if (!status) return status;
  uint8_t mark = 0;  // an empty file reads as type 1
  if (stream.ReadAt(0, &mark, 1) != 1) mark = 0;
  libraryType = LibraryTypeFromMark(mark);
  if (firstMode != mode) {
    stream.Close();
    status = stream.Open(path, mode);
  }
  return status;
}

std::string ErrorOpeningText(const std::string& path, const std::string& reason) {
  return "Error opening " + path + (reason.empty() ? "" : "\n" + reason);
}

std::string OpenFailureReason(const std::string& path, const Status& failure) {
  const std::string prefix = "Cannot open file " + path + ". ";
  const std::string& message = failure.Message();
  if (message.compare(0, prefix.size(), prefix) == 0) return message.substr(prefix.size());
  return message;
}

std::string NoRecordReason(int64_t fileSize, int libraryType) {
  const int64_t header = LayoutOf(libraryType).LibraryHeaderSize;
  if (fileSize < header) {
    return "The file is too short to be a library (" + std::to_string(fileSize) + " bytes; a " +
           "library of type " + std::to_string(libraryType) + " has a header of " +
           std::to_string(header) + " bytes).";
  }
  return "The file holds no image.";
}

}  // namespace vorl
