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

}  // namespace vorl::test
