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
    (void)stream.Close();  // only read from
    status = stream.Open(path, mode);
  }
  return status;
}

std::string ErrorOpeningText(const std::string& path) { return "Error opening " + path; }

}  // namespace vorl
