#pragma once

#include "platform/bitmap8.h"
#include "platform/rgba_image.h"

namespace vorl {

// A picture read from a file, as its callers judge it: either indexed, with 8 (or fewer) bits
// a pixel, whose indexes and palette are in Image, or true colour, whose colours are in Colours.
// Exactly one of the two holds the pixels. Width and Height are the picture's size either way.
struct DecodedPicture {
  int Width = 0;
  int Height = 0;
  bool Indexed = false;
  Bitmap8 Image;
  RgbaImage Colours;
};

// The colours of an indexed picture through its own palette, all opaque.
RgbaImage ColoursOf(const Bitmap8& image);

}  // namespace vorl
