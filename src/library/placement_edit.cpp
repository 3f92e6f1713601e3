/*
 * Edits a placement field inside its record in the order read, log, flush, write, so that a
 * failure in an earlier step returns before the new value is written.
 */
#include "library/placement_edit.h"

#include "library/library_format.h"
#include "platform/little_endian.h"

namespace vorl {

Status WritePlacementField(FileStream& library, int64_t recordOffset, PlacementAxis axis,
                           int16_t value, ChangeLog* log) {
  uint8_t bytes[2];
  StoreLE<uint16_t>(bytes, static_cast<uint16_t>(value));
  // For a record at offset 1000, X lies at 1004 and Y at 1006.
  const int64_t at = recordOffset + (axis == PlacementAxis::X ? 4 : 6);
  if (log != nullptr) {
    uint8_t former[2] = {0, 0};
    if (library.ReadAt(at, former, 2) != 2) {
      return Status(StatusCode::ReadFailed, "Cannot read file " + library.Path() + ".");
    }
    if (Status noted = log->Replacing(library, at, former, bytes); !noted) return noted;
    if (Status flushed = log->Flush(); !flushed) return flushed;
  }
  return library.WriteAt(at, bytes, 2);
}

}  // namespace vorl
