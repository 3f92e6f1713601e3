#include "colour/palette_match.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vorl {

namespace {

constexpr uint32_t kKeyMark = uint32_t{1} << 24;
constexpr size_t kExactSlots = 1024;  // four times the palette: short probes

uint32_t KeyOf(uint8_t red, uint8_t green, uint8_t blue) {
  return kKeyMark | uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
}

size_t Hash(uint32_t key, int bits) {
  return static_cast<size_t>((key * 2654435761u) >> (32 - bits));
}

// sRGB levels to linear light.
std::array<float, 256> MakeLinearLevels() {
  std::array<float, 256> table{};
  for (int i = 0; i < 256; ++i) {
    const double v = i / 255.0;
    table[static_cast<size_t>(i)] =
        static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  return table;
}

// Cube roots of floats from 2^-24 to 2, 128 steps an octave: the guess for CubeRoot, indexed by
// a float's exponent and the top 7 bits of its mantissa.
constexpr uint32_t kRootTableFirst = (127 - 24) << 7;
constexpr uint32_t kRootTableEnd = (127 + 1) << 7;

std::vector<float> MakeRootGuesses() {
  std::vector<float> guesses(kRootTableEnd - kRootTableFirst);
  for (uint32_t i = 0; i < guesses.size(); ++i) {
    const uint32_t middle = (kRootTableFirst + i) << 16 | 0x8000;  // the middle of the step
    float x = 0;
    std::memcpy(&x, &middle, sizeof x);
    guesses[i] = static_cast<float>(std::cbrt(static_cast<double>(x)));
  }
  return guesses;
}

// Both tables are made when the program starts (no colour is converted before main), so that a
// conversion does not ask each time whether they are made yet.
const std::array<float, 256> kLinearLevels = MakeLinearLevels();
const std::vector<float> kRootGuesses = MakeRootGuesses();

// The cube root of x in [0, 2): a guess from the table, within 0.2 %, and one of Halley's steps,
// which triples the correct digits, to float precision. Several times faster than cbrtf; the same
// function serves every conversion, so the distances of the grid and of the plain search agree.
float CubeRoot(float x) {
  uint32_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  const uint32_t step = bits >> 16;
  if (step < kRootTableFirst || step >= kRootTableEnd) {
    return x > 0 ? static_cast<float>(std::cbrt(static_cast<double>(x))) : 0.0f;
  }
  const float y = kRootGuesses[step - kRootTableFirst];
  const float cube = y * y * y;
  return y * (cube + 2 * x) / (2 * cube + x);
}

// The box of OKLab the grid covers, cells of 0.02 a side: every 8-bit sRGB colour lies within it
// (L 0–1, a −0.234–0.276, b −0.312–0.199). A colour outside would be measured against every entry.
constexpr float kGridLow[3] = {-0.01f, -0.24f, -0.32f};
constexpr float kCellSide = 0.02f;
constexpr float kCellsPerUnit = 50.0f;  // 1 / kCellSide
// Each cell's box is taken this much wider on every side when its list is made, so that a colour
// that rounding puts into the next cell is still within the box of the cell it is looked up in.
constexpr float kCellMargin = 1e-4f;
constexpr int kGridCells[3] = {51, 26, 26};
// Coarse cells of kCoarse × kCoarse × kCoarse cells of the grid (see FillCell).
constexpr int kCoarse = 4;
constexpr int kCoarseCells[3] = {13, 7, 7};  // kGridCells / kCoarse, rounded up

// The cell of the grid that holds lab, or -1 when it lies outside the grid.
int CellOf(const OkLab& lab) {
  const float values[3] = {lab.L, lab.A, lab.B};
  int cell = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const float at = std::floor((values[axis] - kGridLow[axis]) * kCellsPerUnit);
    if (!(at >= 0 && at < static_cast<float>(kGridCells[axis]))) return -1;
    cell = cell * kGridCells[axis] + static_cast<int>(at);
  }
  return cell;
}

}  // namespace

OkLab ToOkLab(uint8_t red, uint8_t green, uint8_t blue) {
  const float r = kLinearLevels[red];
  const float g = kLinearLevels[green];
  const float b = kLinearLevels[blue];
  const float l = CubeRoot(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  const float m = CubeRoot(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  const float s = CubeRoot(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

PaletteMatcher::PaletteMatcher(const Palette256& palette)
    : FPalette(palette),
      FExactKeys(kExactSlots, 0),
      FExactIndexes(kExactSlots, 0),
      FCells(static_cast<size_t>(kGridCells[0] * kGridCells[1] * kGridCells[2]), kCellNotFilled),
      FCoarse(static_cast<size_t>(kCoarseCells[0] * kCoarseCells[1] * kCoarseCells[2]),
              kCellNotFilled),
      FCacheKeys(size_t{1} << kCacheBits, 0),
      FCacheIndexes(size_t{1} << kCacheBits, 0) {
  for (size_t i = 0; i < palette.size(); ++i) {
    const Rgb& c = palette[i];
    FLab[i] = ToOkLab(c.red, c.green, c.blue);
    const uint32_t key = KeyOf(c.red, c.green, c.blue);
    size_t slot = Hash(key, 10);
    while (FExactKeys[slot] != 0 && FExactKeys[slot] != key) slot = (slot + 1) % kExactSlots;
    if (FExactKeys[slot] == 0) {  // the first, lowest index of this colour
      FExactKeys[slot] = key;
      FExactIndexes[slot] = static_cast<uint8_t>(i);
      FDistinct.push_back(static_cast<uint8_t>(i));
    }
  }
}

int PaletteMatcher::ExactIndex(uint8_t red, uint8_t green, uint8_t blue) const {
  const uint32_t key = KeyOf(red, green, blue);
  for (size_t slot = Hash(key, 10);; slot = (slot + 1) % kExactSlots) {
    if (FExactKeys[slot] == key) return FExactIndexes[slot];
    if (FExactKeys[slot] == 0) return -1;
  }
}

namespace {

// Appends to pool, of the entries from, those that can be nearest to some colour of the box
// [least, most] of OKLab. An entry whose distance to the farthest point of the box is D is within
// D of every colour in it, so an entry nearer to no point of the box than the least such D is
// never the nearest; what remains keeps its ascending order, so that the scan breaks ties towards
// the lowest index as the plain search does. The margin covers rounding in the bounds. Returns
// how many were appended: at least the entry that set the bound.
size_t AppendCandidates(const float (&least)[3], const float (&most)[3],
                        const std::array<OkLab, 256>& lab, const uint8_t* from, size_t count,
                        std::vector<uint8_t>& pool) {
  std::array<float, 256> nearest{};
  float bound = INFINITY;
  for (size_t k = 0; k < count; ++k) {
    const uint8_t i = from[k];
    const float p[3] = {lab[i].L, lab[i].A, lab[i].B};
    float near = 0;
    float far = 0;
    for (int axis = 0; axis < 3; ++axis) {
      const float below = least[axis] - p[axis];
      const float above = p[axis] - most[axis];
      const float outside = std::max({below, above, 0.0f});
      near += outside * outside;
      const float reach = std::max(std::abs(below), std::abs(above));
      far += reach * reach;
    }
    nearest[i] = near;
    bound = std::min(bound, far);
  }
  bound = bound * 1.0001f + 1e-9f;
  const size_t before = pool.size();
  for (size_t k = 0; k < count; ++k) {
    if (nearest[from[k]] <= bound) pool.push_back(from[k]);
  }
  return pool.size() - before;
}

// The box of a cell kCoarse cells a side (1 for a cell of the grid), widened by the margin.
void BoxOf(const int (&along)[3], int span, float (&least)[3], float (&most)[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    least[axis] = kGridLow[axis] + static_cast<float>(along[axis]) * kCellSide - kCellMargin;
    most[axis] = kGridLow[axis] + static_cast<float>(along[axis] + span) * kCellSide + kCellMargin;
  }
}

}  // namespace

// A cell's list is taken from that of the coarse cell around it (kCoarse cells a side), itself
// taken from the whole palette once: an entry that can be nearest somewhere in the cell can be
// nearest somewhere in the larger box, and the entry that sets the cell's bound is within the
// larger box's bound, so the lists are the same as from the whole palette, at a fraction of the
// work for a picture whose colours fall in thousands of cells.
PaletteMatcher::CandidateList PaletteMatcher::FillCell(int cell) {
  const int along[3] = {cell / (kGridCells[1] * kGridCells[2]),
                        cell / kGridCells[2] % kGridCells[1], cell % kGridCells[2]};
  const int coarseAlong[3] = {along[0] / kCoarse, along[1] / kCoarse, along[2] / kCoarse};
  const int coarseCell =
      (coarseAlong[0] * kCoarseCells[1] + coarseAlong[1]) * kCoarseCells[2] + coarseAlong[2];
  const auto coarse = static_cast<size_t>(coarseCell);
  float least[3];
  float most[3];
  if (FCoarse[coarse] == kCellNotFilled) {
    const int corner[3] = {coarseAlong[0] * kCoarse, coarseAlong[1] * kCoarse,
                           coarseAlong[2] * kCoarse};
    BoxOf(corner, kCoarse, least, most);
    const size_t offset = FCoarseCandidates.size();
    const size_t count =
        AppendCandidates(least, most, FLab, FDistinct.data(), FDistinct.size(), FCoarseCandidates);
    FCoarse[coarse] = static_cast<uint32_t>(offset << 8 | (count - 1));
  }
  const size_t coarseOffset = FCoarse[coarse] >> 8;
  const size_t coarseCount = (FCoarse[coarse] & 0xFF) + size_t{1};

  BoxOf(along, 1, least, most);
  const size_t offset = FCandidates.size();
  const size_t count = AppendCandidates(least, most, FLab, FCoarseCandidates.data() + coarseOffset,
                                        coarseCount, FCandidates);
  FCells[static_cast<size_t>(cell)] = static_cast<uint32_t>(offset << 8 | (count - 1));
  return {FCandidates.data() + offset, count};
}

uint8_t PaletteMatcher::Nearest(uint8_t red, uint8_t green, uint8_t blue) {
  const uint32_t key = KeyOf(red, green, blue);
  const size_t slot = Hash(key, kCacheBits);
  if (FCacheKeys[slot] == key) return FCacheIndexes[slot];

  const OkLab lab = ToOkLab(red, green, blue);
  const int cell = CellOf(lab);
  uint8_t best = 0;
  if (cell < 0) {
    best = NearestByScan(red, green, blue);
  } else {
    float bestDistance = INFINITY;
    const uint32_t filled = FCells[static_cast<size_t>(cell)];
    const CandidateList candidates =
        filled != kCellNotFilled
            ? CandidateList{FCandidates.data() + (filled >> 8), (filled & 0xFF) + size_t{1}}
            : FillCell(cell);
    for (size_t k = 0; k < candidates.Count; ++k) {
      const uint8_t i = candidates.Indexes[k];
      const float d = OkLabDistance2(lab, FLab[i]);
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
  }
  FCacheKeys[slot] = key;
  FCacheIndexes[slot] = best;
  return best;
}

uint8_t PaletteMatcher::NearestByScan(uint8_t red, uint8_t green, uint8_t blue) const {
  const OkLab lab = ToOkLab(red, green, blue);
  uint8_t best = 0;
  float bestDistance = INFINITY;
  for (int i = 0; i < 256; ++i) {
    const float d = OkLabDistance2(lab, FLab[static_cast<size_t>(i)]);
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<uint8_t>(i);
    }
  }
  return best;
}

namespace {

// The index of one pixel without dithering, and whether it was exact.
struct PixelChoice {
  uint8_t Index = 0;
  bool Exact = false;
  bool Diffuses = false;  // an opaque-enough pixel whose colour the palette lacks
};

PixelChoice Choose(PaletteMatcher& matcher, const uint8_t* rgba, const uint8_t* currentIndex) {
  const uint8_t alpha = rgba[3];
  if (alpha < 128) return {0, alpha == 0, false};
  const Rgb colour{rgba[0], rgba[1], rgba[2]};
  if (currentIndex != nullptr && matcher.Palette()[*currentIndex] == colour) {
    return {*currentIndex, alpha == 255, false};
  }
  const int exact = matcher.ExactIndex(colour.red, colour.green, colour.blue);
  if (exact >= 0) return {static_cast<uint8_t>(exact), alpha == 255, false};
  return {matcher.Nearest(colour.red, colour.green, colour.blue), false, true};
}

uint8_t Level(float value) {
  return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

PaletteMatch MatchToPalette(const RgbaImage& picture, const Palette256& palette,
                            const Bitmap8* current, PaletteMatchOptions options) {
  PaletteMatcher matcher(palette);
  return MatchToPalette(picture, matcher, current, options);
}

PaletteMatch MatchToPalette(const RgbaImage& picture, PaletteMatcher& matcher,
                            const Bitmap8* current, PaletteMatchOptions options) {
  const Palette256& palette = matcher.Palette();
  PaletteMatch result;
  result.Image.SetSize(picture.Width, picture.Height);
  result.Image.SetPalette(palette);
  if (picture.Empty()) return result;
  if (current != nullptr &&
      (current->Width() != picture.Width || current->Height() != picture.Height)) {
    current = nullptr;  // indexes of another size say nothing about these pixels
  }
  const int width = picture.Width;
  // Errors of this row and the next, three channels a pixel, one pixel of room on either side.
  std::vector<float> errors;
  std::vector<float> nextErrors;
  if (options.Dither) {
    errors.assign(static_cast<size_t>(width + 2) * 3, 0.0f);
    nextErrors.assign(errors.size(), 0.0f);
  }
  for (int y = 0; y < picture.Height; ++y) {
    const uint8_t* in = picture.At(0, y);
    const uint8_t* currentRow = current != nullptr ? current->ScanLine(y) : nullptr;
    uint8_t* out = result.Image.ScanLine(y);
    for (int x = 0; x < width; ++x, in += 4) {
      PixelChoice choice = Choose(matcher, in, currentRow != nullptr ? currentRow + x : nullptr);
      if (!choice.Exact) ++result.InexactPixels;
      if (options.Dither && choice.Diffuses) {
        float* own = errors.data() + static_cast<size_t>(x + 1) * 3;
        const float wanted[3] = {in[0] + own[0], in[1] + own[1], in[2] + own[2]};
        const uint8_t index = matcher.Nearest(Level(wanted[0]), Level(wanted[1]), Level(wanted[2]));
        choice.Index = index;
        const Rgb& got = palette[index];
        const float error[3] = {std::clamp(wanted[0], 0.0f, 255.0f) - got.red,
                                std::clamp(wanted[1], 0.0f, 255.0f) - got.green,
                                std::clamp(wanted[2], 0.0f, 255.0f) - got.blue};
        float* below = nextErrors.data() + static_cast<size_t>(x + 1) * 3;
        for (int c = 0; c < 3; ++c) {
          own[3 + c] += error[c] * (7.0f / 16);
          below[c - 3] += error[c] * (3.0f / 16);
          below[c] += error[c] * (5.0f / 16);
          below[3 + c] += error[c] * (1.0f / 16);
        }
      }
      out[x] = choice.Index;
    }
    if (options.Dither) {
      errors.swap(nextErrors);
      std::fill(nextErrors.begin(), nextErrors.end(), 0.0f);
    }
  }
  return result;
}

}  // namespace vorl
