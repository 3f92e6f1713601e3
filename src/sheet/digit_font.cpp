/*
 * Draws decimal numbers from a built-in table of digit shapes. NumberWidth gives the width a
 * caller needs to centre a number, and DrawNumber steps by the same advance, so the two agree.
 */
#include "sheet/digit_font.h"

#include <string>

namespace vorl {

namespace {

// One row a byte, the leftmost pixel in bit 4.
constexpr uint8_t kGlyphs[10][kDigitHeight] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
};

}  // namespace

int NumberWidth(int number) {
  // The blank column after the last digit is not counted: three digits take 3 * 6 - 1 = 17 pixels.
  return static_cast<int>(std::to_string(number).size()) * kDigitAdvance - 1;
}

void DrawNumber(Bitmap8& target, int x, int y, int clipLeft, int clipRight, int number,
                uint8_t colour) {
  // Narrowing the clip range to the bitmap lets the single test on px below cover both limits.
  if (clipLeft < 0) clipLeft = 0;
  if (clipRight > target.Width()) clipRight = target.Width();
  for (const char digit : std::to_string(number)) {
    if (digit >= '0' && digit <= '9') {
      const uint8_t* glyph = kGlyphs[digit - '0'];
      for (int row = 0; row < kDigitHeight; ++row) {
        const int py = y + row;
        if (py < 0 || py >= target.Height()) continue;
        for (int column = 0; column < 5; ++column) {
          const int px = x + column;
          // Column 0 tests bit 4 and column 4 tests bit 0.
          if (px >= clipLeft && px < clipRight && (glyph[row] & (0x10 >> column)) != 0) {
            target.SetPixel(px, py, colour);
          }
        }
      }
    }
    x += kDigitAdvance;
  }
}

}  // namespace vorl
