/*
 * Makes pictures and image files for tests from plain numbers, without an image library. PictureOf
 * turns a stored record into the bitmap it should show, and DistinctPalette gives colours to go
 * with such pictures. The other functions lay out BMP and PNG files byte by byte, two of them with
 * pixel data that cannot be fully decoded.
 */
#include "support/test_pictures.h"

#include <algorithm>

namespace vorl::test {

Bitmap8 PictureOf(const TestRecord& record) {
  Bitmap8 picture(record.Width, record.Height);
  if (picture.Empty()) return picture;
  // The fill covers whole strides and the copy below only Width bytes a row, so the junk stays in
  // the padding. The record must hold at least Width × Height pixels.
  std::fill(picture.Bits(),
            picture.Bits() + static_cast<size_t>(picture.Stride()) * picture.Height(), 0xCC);
  for (int row = 0; row < record.Height; ++row) {
    const uint8_t* from = record.Pixels.data() + static_cast<size_t>(row) * record.Width;
    std::copy(from, from + record.Width, picture.ScanLine(record.Height - 1 - row));
  }
  return picture;
}

Bytes Bmp24(int width, int height) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 and takes 16.
  const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t pixels = stride * static_cast<uint32_t>(height);
  // The zeros give the black pixels and also the header fields not set below, such as no
  // compression.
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
    // The first component alone tells the entries apart; the third wraps, so entry 40 has 280 -
    // 256 = 24.
    palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                  static_cast<uint8_t>(i * 7)};
  }
  return palette;
}

namespace {

// CRC-32 as PNG chunks carry it (bit by bit: the test pictures are small).
uint32_t Crc32(const uint8_t* bytes, size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied only for a set bit.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutBigEndian(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(Bytes& out, const char* type, const Bytes& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  // Type and data are joined because the CRC covers both, but not the length.
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  PutBigEndian(out, Crc32(typed.data(), typed.size()));
}

}  // namespace

Bytes PngWithJunkPixels(uint32_t width, uint32_t height, size_t junkBytes) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  PutBigEndian(header, width);
  PutBigEndian(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits a channel, RGB, not interlaced
  PutChunk(out, "IHDR", header);
  Bytes junk(junkBytes);
  // The first byte is 7, whose low four bits are not the 8 that a zlib stream needs, so inflating
  // fails at once. The chunk CRCs are still right.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 131 + 7);
  PutChunk(out, "IDAT", junk);
  PutChunk(out, "IEND", {});
  return out;
}

// The stream ends inside the first row only when width is above 2.
Bytes Rle8BmpCutShort(int width, int height) {
  const uint32_t pixelOffset = 14 + 40 + 256 * 4;
  Bytes out(pixelOffset, 0);
  auto put = [&out](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
  };
  out[0] = 'B';
  out[1] = 'M';
  put(10, pixelOffset, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 8, 2);
  put(30, 1, 4);  // RLE8
  // Two pixels of index 7, then the stream ends: no end-of-bitmap marker, the rows incomplete.
  out.insert(out.end(), {2, 7});
  // The file size is set last because the two stream bytes have just made the file longer.
  put(2, static_cast<uint32_t>(out.size()), 4);
  return out;
}

}  // namespace vorl::test
