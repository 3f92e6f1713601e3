#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmap8.h"
#include "platform/rgba_image.h"
#include "platform/status.h"

namespace vorl {

// What a BMP file holds, as far as its callers judge it. BitsPerPixel is 0 for an empty (0-byte)
// file, which is an empty bitmap of no fixed depth. Image holds the pixels and the file's own
// palette only when BitsPerPixel is 8 (or 0); for other depths only the size and depth are read,
// so that a caller can refuse the file with a clear message.
struct DecodedBmp {
  int Width = 0;
  int Height = 0;
  int BitsPerPixel = 0;
  Bitmap8 Image;
};

inline constexpr const char* kInvalidBitmapText = "Bitmap image is not valid";

// Decodes a BMP held in memory. A malformed file fails with kInvalidBitmapText.
Status DecodeBmp(const uint8_t* data, size_t size, DecodedBmp& out);

// The size and depth a BMP's headers give, read from the file's first headSize bytes (the headers
// take at most 150; fileSize is the whole file's length, against which the pixel data is measured)
// with the checks DecodeBmp makes of them, so that a caller can judge the size before any pixel is
// decoded: a malformed header fails with kInvalidBitmapText as DecodeBmp would. A 0-byte file is
// 0 × 0 of no fixed depth (0 bits a pixel).
Status ReadBmpSize(const uint8_t* head, size_t headSize, uint64_t fileSize, int& width, int& height,
                   int& bitsPerPixel);

// Reads a BMP file. A file that cannot be opened fails with the file stream's message; a malformed
// one with kInvalidBitmapText followed by ": " and the path.
Status LoadBmpFile(const std::string& path, DecodedBmp& out);

// Decodes the colours of a BMP of 8, 16, 24 or 32 bits a pixel into RGBA: 8 bits through the
// file's palette; 16 and 32 bits as 5-5-5 and B-G-R-X without bit fields, or through their bit
// fields (each a run of contiguous bits; the alpha field of a V4 or V5 header is used when given);
// 24 bits as B-G-R. A 32-bit file without bit fields keeps its fourth byte as alpha only when some
// pixel's is not 0 (most writers leave it 0). A 0-byte file reads as an empty picture. A malformed
// file fails with kInvalidBitmapText, a 1- or 4-bit one is refused (Refused), one of more than
// 64 Mi pixels too (TooLarge: 256 MiB as RGBA).
Status DecodeBmpColours(const uint8_t* data, size_t size, RgbaImage& out);

// A standard 8-bit BMP: 14-byte file header, 40-byte information header, 256-entry colour table
// from the bitmap's palette, bottom-up rows padded to four bytes. A 0 × 0 (or 0-wide, 0-high)
// image encodes as no bytes at all.
std::vector<uint8_t> EncodeBmp(const Bitmap8& image);

// Writes EncodeBmp(image) to path, replacing an existing file. When the writing or the closing
// fails, the file is removed rather than left half-written.
Status SaveBmpFile(const std::string& path, const Bitmap8& image);

}  // namespace vorl
