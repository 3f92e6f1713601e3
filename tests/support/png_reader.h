#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorl::test {

// What an 8-bit indexed PNG holds, read by our own small decoder (zlib only, no PNG library), so
// that tests check the program's PNG writer against a second opinion.
struct IndexedPng {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Palette;  // 0xRRGGBB per entry
  std::vector<uint8_t> Pixels;    // Width × Height indexes, top row first
  uint8_t At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

// Reads an 8-bit palette PNG without interlacing; false (with the reason) for anything else or a
// damaged file (bad signature, chunk CRC, or data).
bool ReadIndexedPng(const std::string& path, IndexedPng& png, std::string& error);

}  // namespace vorl::test
