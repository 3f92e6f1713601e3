#include "library/placement_edit.h"

#include "library/library_format.h"

namespace vorl {

Status WritePlacementField(FileStream& library, int64_t recordOffset, PlacementAxis axis,
                           int16_t value) {
  uint8_t bytes[2];
  WriteU16(bytes, static_cast<uint16_t>(value));
  return library.WriteAt(recordOffset + (axis == PlacementAxis::X ? 4 : 6), bytes, 2);
}

}  // namespace vorl
