#pragma once

#include <cstddef>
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
[[nodiscard]] Status ReadHeaderBytes(const FileStream& file, int64_t length,
                                     std::vector<uint8_t>& header);

// Puts count at the image count offset of a library or index header (one that long).
void SetImageCount(std::vector<uint8_t>& header, uint32_t count);

// The bytes the record of picture takes in a library of the given layout.
size_t EncodedRecordSize(const LibraryLayout& layout, const Bitmap8& picture);

// The one encoder of image records, used by every writer of new records: W and H (low 16 bits of
// the picture's size), placement, four zero bytes in type 2, then the rows bottom row first, W
// bytes each. `to` takes EncodedRecordSize(layout, picture) bytes.
void EncodeRecord(const LibraryLayout& layout, const Bitmap8& picture, int16_t placementX,
                  int16_t placementY, uint8_t* to);

// Appends the encoded record in one write at the stream's position and returns the record's
// offset (its start) in `offset`.
[[nodiscard]] Status WriteRecord(FileStream& out, int libraryType, const Bitmap8& picture,
                                 int16_t placementX, int16_t placementY, int64_t& offset);

}  // namespace vorl
