#pragma once

#include <QImage>

#include "platform/bitmap8.h"
#include "platform/rgba_image.h"

namespace vorl {

// The bitmap's colours as a 32-bit image (for drawing: no conversion at paint time).
QImage ToRgbImage(const Bitmap8& bitmap);
// The bitmap as an indexed 8-bit image with its palette (for the clipboard).
QImage ToIndexedImage(const Bitmap8& bitmap);
// A true-colour picture with its alpha (for the mapping preview).
QImage ToArgbImage(const RgbaImage& picture);

}  // namespace vorl
