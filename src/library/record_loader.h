#pragma once

#include "library/library_index.h"
#include "platform/bitmap8.h"
#include "platform/file_stream.h"

namespace vorl {

// Loads the record of slot s into picture: a width or height above 2048 becomes 0 in the index
// too; the picture becomes W × H (its palette kept) and the W × H pixel bytes fill its rows from
// the bottom row up; pixels beyond the end of a truncated file read as 0; with invert, every index
// 0 becomes 255. A 0-wide or 0-high record gives an empty picture and reads nothing. An empty slot
// (no record) gives an empty picture. Returns false when the pixels could not be read (the picture
// then holds 0 where they were to go), so that a caller who writes the picture elsewhere can stop.
[[nodiscard]] bool LoadRecordPicture(const FileStream& library, int libraryType,
                                     LibraryIndex& index, int slot, bool invert, Bitmap8& picture);

// The pixel part of the load for a record at offset of the given size (both sides 1 to 2048):
// the picture becomes width × height and is filled as above. Leaves the index alone, for readers
// that only borrow it.
bool LoadRecordPixels(const FileStream& library, int libraryType, int64_t offset, int width,
                      int height, bool invert, Bitmap8& picture);

}  // namespace vorl
