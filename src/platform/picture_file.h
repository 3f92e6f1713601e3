#pragma once

#include <string>

#include "platform/decoded_picture.h"
#include "platform/status.h"

namespace vorl {

// Reads a picture file, PNG or BMP, told apart by its first bytes (not its name's extension):
// - PNG as LoadPngFile reads it;
// - an 8-bit BMP as LoadBmpFile reads it (Indexed, the file's indexes and palette);
// - a 16-, 24- or 32-bit BMP as DecodeBmpColours reads it (true colour, in Colours);
// - a 0-byte file as an empty picture (0 × 0, not Indexed), as LoadBmpFile reads it.
// Failures name the file: the file stream's message, or the format's "... is not valid: <path>".
Status LoadPictureFile(const std::string& path, DecodedPicture& out);

}  // namespace vorl
