/*
 * Expands palette indexes row by row into four-byte pixels with alpha 255, index 0 included, where
 * PngPixels::Rgba would make that index transparent.
 */
#include "platform/decoded_picture.h"

namespace vorl {

RgbaImage ColoursOf(const Bitmap8& image) {
  RgbaImage colours(image.Width(), image.Height());
  const Palette256& palette = image.Palette();
  for (int y = 0; y < image.Height(); ++y) {
    const uint8_t* row = image.ScanLine(y);
    uint8_t* out = colours.At(0, y);
    for (int x = 0; x < image.Width(); ++x, out += 4) {
      const Rgb& colour = palette[row[x]];
      out[0] = colour.red;
      out[1] = colour.green;
      out[2] = colour.blue;
      out[3] = 255;
    }
  }
  return colours;
}

}  // namespace vorl
