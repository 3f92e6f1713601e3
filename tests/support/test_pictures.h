#pragma once

#include "platform/bitmap8.h"
#include "support/test_library.h"

namespace vorl::test {

// The picture a record shows: its first stored row at the bottom. Padding bytes hold junk, so a
// writer copying whole strides would be caught.
Bitmap8 PictureOf(const TestRecord& record);

// A palette whose 256 colours all differ (i, 255 − i, 7i), so a writer that reorders or drops an
// entry is caught.
Palette256 DistinctPalette();

// The bytes of a 24-bit BMP file of the given size, every pixel black.
Bytes Bmp24(int width, int height);

// Pictures whose header is whole and right but whose pixels cannot be decoded, so that a reader
// that judges the header before it decodes any pixel is told apart from one that decodes first:
// - an RGB PNG of width × height whose compressed pixel data is junkBytes of junk (enough junk that
//   the file could hold the pixels: a reader refuses less before it inflates anything);
Bytes PngWithJunkPixels(uint32_t width, uint32_t height, size_t junkBytes);
// - an 8-bit RLE8 BMP of width × height whose stream ends inside its first row.
Bytes Rle8BmpCutShort(int width, int height);

}  // namespace vorl::test
