/*
 * Spot-checks entries of the built-in palette and the way CapturePalette packs a palette into a
 * ColourTable. The cases give colours as 0xRRGGBB while a packed value holds red in the low byte,
 * so red and blue trade places between the two.
 */
#include <gtest/gtest.h>

#include "library/palette.h"

namespace vorl {
namespace {

TEST(BuiltInPalette, EntriesFromTheTable) {
  const struct {
    int index;
    uint32_t rgb;  // 0xRRGGBB as the table gives it
  } cases[] = {{0, 0x000000},   {1, 0x800000},   {2, 0x008000},   {4, 0x000080},   {7, 0xC0C0C0},
               {8, 0x558097},   {15, 0x1D1818},  {19, 0xF27971},  {31, 0xFFAA99},  {64, 0x884411},
               {100, 0xD6C6AD}, {127, 0x312910}, {128, 0xCEBD7B}, {146, 0x44DDFF}, {191, 0xCA352C},
               {215, 0x10FF00}, {241, 0x7722CC}, {243, 0xF0B42A}, {247, 0xA0A0A4}, {248, 0x808080},
               {249, 0xFF0000}, {252, 0x0000FF}, {254, 0x00FFFF}, {255, 0xFFFFFF}};
  const Palette256& palette = BuiltInPalette();
  for (const auto& c : cases) {
    // The casts keep the low byte of each shift: 0x558097 splits into 0x55, 0x80 and 0x97.
    const Rgb expected{static_cast<uint8_t>(c.rgb >> 16), static_cast<uint8_t>(c.rgb >> 8),
                       static_cast<uint8_t>(c.rgb)};
    EXPECT_EQ(palette[static_cast<size_t>(c.index)], expected) << "index " << c.index;
  }
}

TEST(CapturePalette, ColourValuesHoldRedInTheLowByte) {
  const ColourTable colours = CapturePalette(BuiltInPalette());
  EXPECT_EQ(colours[0], 0x00000000u);
  EXPECT_EQ(colours[1], 0x00000080u);    // 800000
  EXPECT_EQ(colours[4], 0x00800000u);    // 000080
  EXPECT_EQ(colours[8], 0x00978055u);    // 558097
  EXPECT_EQ(colours[249], 0x000000FFu);  // FF0000
  EXPECT_EQ(colours[252], 0x00FF0000u);  // 0000FF
  EXPECT_EQ(colours[255], 0x00FFFFFFu);

  // Three different bytes reveal any mix-up of channels: 0x12 + (0x34 << 8) + (0x56 << 16) =
  // 0x563412.
  Palette256 custom{};
  custom[3] = Rgb{0x12, 0x34, 0x56};
  EXPECT_EQ(CapturePalette(custom)[3], 0x00563412u);
}

}  // namespace
}  // namespace vorl
