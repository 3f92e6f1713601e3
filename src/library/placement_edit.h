#pragma once

#include <cstdint>

#include "platform/change_log.h"
#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl {

enum class PlacementAxis { X, Y };

// Writes one placement field of a record in place: two bytes, little-endian, at the record's
// offset + 4 (X) or + 6 (Y). Nothing else of the file changes. With a change log, the two bytes
// it replaces are noted and flushed first.
Status WritePlacementField(FileStream& library, int64_t recordOffset, PlacementAxis axis,
                           int16_t value, ChangeLog* log = nullptr);

}  // namespace vorl
