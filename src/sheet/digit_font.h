#pragma once

#include <cstdint>

#include "platform/bitmap8.h"

namespace vorl {

// A 5 × 7 pixel font of the digits, for image numbers drawn into a bitmap without any toolkit.
inline constexpr int kDigitHeight = 7;
inline constexpr int kDigitAdvance = 6;  // 5 pixels and a blank column

// The width in pixels of a non-negative number drawn with DrawNumber.
int NumberWidth(int number);

// Draws number with its top left corner at (x, y) in colour; pixels outside the bitmap and
// outside columns [clipLeft, clipRight) are left alone.
void DrawNumber(Bitmap8& target, int x, int y, int clipLeft, int clipRight, int number,
                uint8_t colour);

}  // namespace vorl
