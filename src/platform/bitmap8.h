#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorl {

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

using Palette256 = std::array<Rgb, 256>;

// An 8-bit palettised picture: width × height pixel indexes and a 256-entry palette kept beside
// them. Rows are stored top row first, each padded to a multiple of four bytes as in a bitmap's
// pixel storage; ScanLine(0) is the top row. Resizing keeps the palette and zeroes the pixels.
class Bitmap8 {
 public:
  Bitmap8() = default;
  Bitmap8(int width, int height) { SetSize(width, height); }

  void SetSize(int width, int height);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }
  int Stride() const { return FStride; }

  uint8_t* ScanLine(int row) { return FBits.data() + static_cast<size_t>(row) * FStride; }
  const uint8_t* ScanLine(int row) const {
    return FBits.data() + static_cast<size_t>(row) * FStride;
  }
  uint8_t Pixel(int x, int y) const { return ScanLine(y)[x]; }
  void SetPixel(int x, int y, uint8_t index) { ScanLine(y)[x] = index; }

  // The whole pixel storage, rows top first, Stride() bytes each.
  uint8_t* Bits() { return FBits.data(); }
  const uint8_t* Bits() const { return FBits.data(); }

  const Palette256& Palette() const { return FPalette; }
  void SetPalette(const Palette256& palette) { FPalette = palette; }

  // Same size and the same index in every pixel (padding and palette are not compared).
  bool SamePixels(const Bitmap8& other) const;

 private:
  int FWidth = 0;
  int FHeight = 0;
  int FStride = 0;
  std::vector<uint8_t> FBits;
  Palette256 FPalette{};
};

}  // namespace vorl
