#include "support/test_pictures.h"

#include <algorithm>

namespace vorl::test {

Bitmap8 PictureOf(const TestRecord& record) {
  Bitmap8 picture(record.Width, record.Height);
  if (picture.Empty()) return picture;
  std::fill(picture.Bits(),
            picture.Bits() + static_cast<size_t>(picture.Stride()) * picture.Height(), 0xCC);
  for (int row = 0; row < record.Height; ++row) {
    const uint8_t* from = record.Pixels.data() + static_cast<size_t>(row) * record.Width;
    std::copy(from, from + record.Width, picture.ScanLine(record.Height - 1 - row));
  }
  return picture;
}

Bytes Bmp24(int width, int height) {
  const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t pixels = stride * static_cast<uint32_t>(height);
  Bytes out(54 + pixels, 0);
  auto put = [&out](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
  };
  out[0] = 'B';
  out[1] = 'M';
  put(2, static_cast<uint32_t>(out.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, pixels, 4);
  return out;
}

Palette256 DistinctPalette() {
  Palette256 palette{};
  for (size_t i = 0; i < palette.size(); ++i) {
    palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                  static_cast<uint8_t>(i * 7)};
  }
  return palette;
}

}  // namespace vorl::test
