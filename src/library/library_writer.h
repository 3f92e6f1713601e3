#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/library_format.h"
#include "platform/bitmap8.h"
#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl {

// Reads the first `length` bytes of a file (a library or index header to copy); fails when the
// file is shorter.
Status ReadHeaderBytes(const FileStream& file, int64_t length, std::vector<uint8_t>& header);

// Writes a copy of header with bytes 44–47 replaced by count, at the stream's position.
Status WriteHeaderCopy(FileStream& out, std::vector<uint8_t> header, uint32_t count);

// Appends one record at the stream's position: W and H (low 16 bits of the picture's size),
// placement, four zero bytes in type 2, then the rows bottom row first, W bytes each. Returns the
// record's offset (its start) in `offset`.
Status WriteRecord(FileStream& out, int libraryType, const Bitmap8& picture, int16_t placementX,
                   int16_t placementY, int64_t& offset);

// The same from raw parts: pixels holds W × H bytes, bottom row first (as stored in a record).
Status WriteRawRecord(FileStream& out, int libraryType, const RecordHead& head,
                      const uint8_t* pixels, size_t pixelCount, int64_t& offset);

}  // namespace vorl
