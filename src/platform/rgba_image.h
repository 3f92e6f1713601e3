#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorl {

// A true-colour picture: width × height pixels of four bytes each (red, green, blue, alpha), rows
// top first and not padded. Alpha 255 is opaque, 0 fully transparent.
struct RgbaImage {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;

  RgbaImage() = default;
  RgbaImage(int width, int height)
      : Width(width),
        Height(height),
        Pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0) {}

  bool Empty() const { return Width <= 0 || Height <= 0; }
  uint8_t* At(int x, int y) {
    return Pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(Width) + x) * 4;
  }
  const uint8_t* At(int x, int y) const {
    return Pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(Width) + x) * 4;
  }
  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

}  // namespace vorl
