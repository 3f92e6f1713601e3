#pragma once

#include <array>
#include <cstdint>

#include "platform/bitmap8.h"

namespace vorl {

// The fixed 256-colour palette with which every picture is shown and exported.
const Palette256& BuiltInPalette();

// Colour values 0x00BBGGRR (red in the low byte), one per palette entry.
using ColourTable = std::array<uint32_t, 256>;
ColourTable CapturePalette(const Palette256& palette);

}  // namespace vorl
