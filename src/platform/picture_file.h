#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// What a picture file's header says, read before any of its pixels.
struct PictureHeader {
  int Width = 0;
  int Height = 0;
  bool Png = false;
  // Indexes of 8 bits a pixel or fewer: an 8-bit BMP (or an empty, 0-byte file), a PNG of palette
  // indexes. Otherwise colours, or a depth no record takes.
  bool Indexed = false;
};

// How much of a file's start ReadPictureHeader is given, when the file is not read whole: a BMP's
// headers take at most 150 bytes, a PNG's image header comes first; the rest of a PNG's header
// (palette, transparency) is read when it fits.
inline constexpr size_t kPictureHeadBytes = size_t{64} << 10;

// Reads a picture's header, PNG or BMP told by the first bytes, from the file's first headSize
// bytes (fileSize: the whole file's length), with every check its decoder makes before it reads a
// pixel (ReadPngSize, ReadBmpSize): a header that fails them fails as the decoder would, without a
// path. So a caller can judge the size before the pixels are decoded.
Status ReadPictureHeader(const uint8_t* head, size_t headSize, uint64_t fileSize,
                         PictureHeader& out);

// The two formats a picture leaves a library in: an 8-bit BMP, or an indexed PNG (8 bits a pixel,
// the 256 entries of the picture's palette). Either holds the indexes exactly.
enum class PictureFormat { Bmp, Png };

// ".bmp" or ".png".
const char* PictureExtension(PictureFormat format);

// "bmp" or "png" (any case) as a format; false for any other text.
bool ParsePictureFormat(std::string_view text, PictureFormat& format);

// Writes picture at path in the format, whole (WriteWholeFile: created or emptied, one write, a
// file not written whole removed). A picture without pixels gives a 0-byte file in either format,
// which LoadPictureFile reads back as an empty picture. Failures name the file.
Status SavePictureFile(const std::string& path, const Bitmap8& picture, PictureFormat format);

}  // namespace vorl
