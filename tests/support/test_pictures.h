#pragma once

#include "platform/bitmap8.h"
#include "support/test_library.h"

namespace vorl::test {

// The picture a record shows: its first stored row at the bottom. Padding bytes hold junk, so a
// writer copying whole strides would be caught.
Bitmap8 PictureOf(const TestRecord& record);

// The bytes of a 24-bit BMP file of the given size, every pixel black.
Bytes Bmp24(int width, int height);

}  // namespace vorl::test
