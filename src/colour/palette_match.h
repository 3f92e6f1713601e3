#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/bitmap8.h"
#include "platform/rgba_image.h"

namespace vorl {

// A colour in OKLab (Björn Ottosson, 2020): L lightness 0–1, a and b the opponent axes. Euclidean
// distance in OKLab follows how different two colours look far better than distance in sRGB, at
// the price of a cube root per colour (no trigonometry, unlike CIEDE2000).
struct OkLab {
  float L = 0;
  float A = 0;
  float B = 0;
};

OkLab ToOkLab(uint8_t red, uint8_t green, uint8_t blue);

// Squared Euclidean distance: the ordering is the distance's, without the square root.
inline float OkLabDistance2(const OkLab& x, const OkLab& y) {
  const float dl = x.L - y.L;
  const float da = x.A - y.A;
  const float db = x.B - y.B;
  return dl * dl + da * da + db * db;
}

// Finds palette entries for colours. Exact colours through a small hash table; the nearest colour
// through a grid over OKLab whose cells each keep the few palette entries that can be the nearest
// to some colour of the cell, filled when a cell is first asked for, and a cache of the colours
// last asked for. Not for use by two threads at once.
class PaletteMatcher {
 public:
  explicit PaletteMatcher(const Palette256& palette);

  const Palette256& Palette() const { return FPalette; }

  // The lowest index whose colour is exactly this one, or -1 when the palette does not hold it.
  int ExactIndex(uint8_t red, uint8_t green, uint8_t blue) const;

  // The index of the palette colour nearest to this one in OKLab; among colours equally near, the
  // lowest index. A colour the palette holds gives its lowest index.
  uint8_t Nearest(uint8_t red, uint8_t green, uint8_t blue);

  // The same answer by measuring all 256 entries: the plain search the grid must agree with.
  uint8_t NearestByScan(uint8_t red, uint8_t green, uint8_t blue) const;

 private:
  static constexpr int kCacheBits = 14;
  static constexpr uint32_t kCellNotFilled = UINT32_MAX;

  struct CandidateList {
    const uint8_t* Indexes;
    size_t Count;
  };
  // Makes the list of a cell not asked for before.
  CandidateList FillCell(int cell);

  Palette256 FPalette;
  std::array<OkLab, 256> FLab{};
  std::vector<uint32_t> FExactKeys;  // open addressing: colour | 1 << 24, 0 for an empty slot
  std::vector<uint8_t> FExactIndexes;
  std::vector<uint8_t> FDistinct;  // the lowest index of each distinct colour, ascending
  // Per cell of the grid: where its list starts in FCandidates (upper 24 bits) and its length less
  // one (lower 8), or kCellNotFilled. One flat list keeps the lookups within a few cache lines.
  std::vector<uint32_t> FCells;
  std::vector<uint8_t> FCandidates;
  std::vector<uint32_t> FCoarse;  // the same for the coarse cells
  std::vector<uint8_t> FCoarseCandidates;
  std::vector<uint32_t> FCacheKeys;  // colour | 1 << 24, 0 for an empty slot
  std::vector<uint8_t> FCacheIndexes;
};

struct PaletteMatchOptions {
  // Floyd–Steinberg error diffusion over the pixels that are not exact (see MatchToPalette).
  bool Dither = false;
};

struct PaletteMatch {
  Bitmap8 Image;              // the picture's size, the palette given, an index a pixel
  int64_t InexactPixels = 0;  // pixels whose colour the palette did not hold exactly
};

// Maps a true-colour picture onto a 256-colour palette, pixel by pixel:
// - alpha below 128: index 0, the library's transparent colour;
// - a colour the palette holds: its index; where the palette holds it more than once, the index
//   current (the record's indexes, when given and of the picture's size) has at that pixel when
//   its colour is the same, else the lowest such index;
// - any other colour: the nearest palette colour in OKLab (lowest index among equally near).
// A pixel counts as exact when it is fully transparent (alpha 0), or fully opaque (255) with a
// colour the palette holds; every other pixel is counted in InexactPixels.
// With Dither, each pixel that is not exact and not transparent takes the nearest colour to its
// own plus the error diffused to it, and passes its error on to the right and the row below
// (7/16, 3/16, 5/16, 1/16); exact and transparent pixels take their index as without dithering
// and neither take nor pass on error, so dithering never changes an exact pixel.
PaletteMatch MatchToPalette(const RgbaImage& picture, const Palette256& palette,
                            const Bitmap8* current = nullptr, PaletteMatchOptions options = {});

// The same through a matcher kept by the caller, whose grid cells and cache stay filled from one
// picture to the next (many pictures mapped onto one palette, as when a library is built).
PaletteMatch MatchToPalette(const RgbaImage& picture, PaletteMatcher& matcher,
                            const Bitmap8* current = nullptr, PaletteMatchOptions options = {});

}  // namespace vorl
