/*
 * Decodes an indexed PNG in two steps. The chunks are walked first, each CRC checked, and the
 * size, palette and compressed data gathered; then the data is inflated and the row filters are
 * undone from the top row down. The picture is filled in along the way, so after a false return it
 * may hold part of the file.
 */
#include "support/png_reader.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "support/temp_dir.h"

namespace vorl::test {

namespace {

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Ties go to a, then b, then c, as the PNG filter needs. With a = 10, b = 20, c = 12, p is 18 and
// the distances are 8, 2 and 6, so b is returned.
int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

bool ReadIndexedPng(const std::string& path, IndexedPng& png, std::string& error) {
  const Bytes file = ReadFileBytes(path);
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) {
    error = "no PNG signature";
    return false;
  }
  std::vector<uint8_t> compressed;
  bool sawHeader = false;
  bool sawEnd = false;
  for (size_t at = 8; at + 12 <= file.size() && !sawEnd;) {
    const uint32_t length = BigEndian32(&file[at]);
    // This has to come before the CRC check, which reads the type, the data and the four CRC bytes
    // after them.
    if (at + 12 + length > file.size()) {
      error = "chunk beyond the end";
      return false;
    }
    const uint8_t* type = &file[at + 4];
    const uint8_t* data = &file[at + 8];
    // The CRC covers the type and the data but not the length.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, type, 4 + length));
    if (crc != BigEndian32(data + length)) {
      error = "bad chunk CRC";
      return false;
    }
    const std::string name(reinterpret_cast<const char*>(type), 4);
    if (name == "IHDR") {
      png.Width = static_cast<int>(BigEndian32(data));
      png.Height = static_cast<int>(BigEndian32(data + 4));
      if (data[8] != 8 || data[9] != 3 || data[12] != 0) {
        error = "not an 8-bit indexed PNG without interlacing";
        return false;
      }
      sawHeader = true;
    } else if (name == "PLTE") {
      for (uint32_t i = 0; i + 3 <= length; i += 3) {
        png.Palette.push_back((uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) |
                              data[i + 2]);
      }
    } else if (name == "IDAT") {
      // One zlib stream may be split over several IDAT chunks, so the pieces are joined before
      // inflating.
      compressed.insert(compressed.end(), data, data + length);
    } else if (name == "IEND") {
      sawEnd = true;
    }
    at += 12 + length;
  }
  if (!sawHeader || !sawEnd) {
    error = "no header or no end";
    return false;
  }
  // Each row starts with its filter byte: a 4 × 2 picture inflates to 10 bytes.
  const size_t rowBytes = static_cast<size_t>(png.Width) + 1;
  std::vector<uint8_t> raw(rowBytes * static_cast<size_t>(png.Height));
  uLongf rawSize = raw.size();
  // rawSize goes in as the room available and comes out as the bytes written, so a stream that is
  // too short is caught by the second test.
  if (uncompress(raw.data(), &rawSize, compressed.data(), compressed.size()) != Z_OK ||
      rawSize != raw.size()) {
    error = "the image data does not inflate to its size";
    return false;
  }
  png.Pixels.assign(static_cast<size_t>(png.Width) * png.Height, 0);
  for (int y = 0; y < png.Height; ++y) {
    const uint8_t filter = raw[y * rowBytes];
    const uint8_t* in = &raw[y * rowBytes + 1];
    uint8_t* out = &png.Pixels[static_cast<size_t>(y) * png.Width];
    const uint8_t* up = y > 0 ? out - png.Width : nullptr;
    for (int x = 0; x < png.Width; ++x) {
      // Predictions use decoded neighbours, and those outside the picture count as 0.
      const int a = x > 0 ? out[x - 1] : 0;
      const int b = up != nullptr ? up[x] : 0;
      const int c = x > 0 && up != nullptr ? up[x - 1] : 0;
      int predicted = 0;
      switch (filter) {
        case 0:
          predicted = 0;
          break;
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4:
          predicted = Paeth(a, b, c);
          break;
        default:
          error = "unknown row filter";
          return false;
      }
      // The sum wraps at 256: 200 + 100 gives 44.
      out[x] = static_cast<uint8_t>(in[x] + predicted);
    }
  }
  return true;
}

}  // namespace vorl::test
