/*
 * Converts the program's own pictures to QImage row by row. Palette bitmaps go through
 * ColourTable(), which one conversion applies to the pixels and the other attaches to the image;
 * an empty picture gives a null QImage.
 */
#include "ui/bitmap_image.h"

#include <array>

namespace vorl {

namespace {

std::array<QRgb, 256> ColourTable(const Palette256& palette) {
  std::array<QRgb, 256> table{};
  for (size_t i = 0; i < table.size(); ++i) {
    // qRgb() sets alpha to 255, so the entries suit both opaque formats.
    table[i] = qRgb(palette[i].red, palette[i].green, palette[i].blue);
  }
  return table;
}

}  // namespace

QImage ToRgbImage(const Bitmap8& bitmap) {
  if (bitmap.Empty()) return {};
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  const std::array<QRgb, 256> table = ColourTable(bitmap.Palette());
  for (int row = 0; row < bitmap.Height(); ++row) {
    const uint8_t* in = bitmap.ScanLine(row);
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(row));
    for (int x = 0; x < bitmap.Width(); ++x) out[x] = table[in[x]];
  }
  return image;
}

QImage ToIndexedImage(const Bitmap8& bitmap) {
  if (bitmap.Empty()) return {};
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_Indexed8);
  const std::array<QRgb, 256> table = ColourTable(bitmap.Palette());
  image.setColorTable(QList<QRgb>(table.begin(), table.end()));
  for (int row = 0; row < bitmap.Height(); ++row) {
    // Copied row by row because QImage pads its lines to four bytes: a width of 5 takes 8 there.
    std::copy_n(bitmap.ScanLine(row), bitmap.Width(), image.scanLine(row));
  }
  return image;
}

QImage ToArgbImage(const RgbaImage& picture) {
  if (picture.Empty()) return {};
  QImage image(picture.Width, picture.Height, QImage::Format_ARGB32);
  for (int row = 0; row < picture.Height; ++row) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(row));
    // Four bytes per pixel, in the order red, green, blue, alpha; qRgba() packs them into one ARGB
    // value.
    const uint8_t* in = picture.At(0, row);
    for (int x = 0; x < picture.Width; ++x, in += 4) out[x] = qRgba(in[0], in[1], in[2], in[3]);
  }
  return image;
}

}  // namespace vorl
