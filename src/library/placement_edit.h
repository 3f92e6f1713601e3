#pragma once

#include <cstdint>

#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl {

enum class PlacementAxis { X, Y };

// Writes one placement field of a record in place: two bytes, little-endian, at the record's
// offset + 4 (X) or + 6 (Y). Nothing else of the file changes.
Status WritePlacementField(FileStream& library, int64_t recordOffset, PlacementAxis axis,
                           int16_t value);

}  // namespace vorl
