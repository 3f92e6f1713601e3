/*
 * Lays out zeroed pixel rows at a padded stride and compares pictures row by row.
 */
#include "platform/bitmap8.h"

#include <cstring>

namespace vorl {

void Bitmap8::SetSize(int width, int height) {
  if (width <= 0 || height <= 0) {
    // A negative side becomes 0 and the other is kept: 5 × -2 gives 5 × 0.
    width = width < 0 ? 0 : width;
    height = height < 0 ? 0 : height;
    FWidth = width;
    FHeight = height;
    FStride = 0;
    FBits.clear();
    return;
  }
  FWidth = width;
  FHeight = height;
  // Width 5 gives (5 + 3) & ~3 = 8.
  FStride = (width + 3) & ~3;
  FBits.assign(static_cast<size_t>(FStride) * static_cast<size_t>(height), 0);
}

bool Bitmap8::SamePixels(const Bitmap8& other) const {
  if (FWidth != other.FWidth || FHeight != other.FHeight) return false;
  // A 0 × 5 picture has rows but no storage to compare.
  if (Empty()) return true;
  for (int row = 0; row < FHeight; ++row) {
    if (std::memcmp(ScanLine(row), other.ScanLine(row), static_cast<size_t>(FWidth)) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace vorl
