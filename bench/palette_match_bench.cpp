// Times mapping a 2048 × 2048 true-colour picture onto the built-in palette (MatchToPalette:
// exact colours through a hash table, the others through the grid of candidate cells) against a
// plain nearest-colour search in the same run: every pixel converted to OKLab and measured against
// all 256 palette entries. Two pictures: random colours, nearly every pixel a colour of its own
// (the grid's worst case: its cache seldom helps), and a painted one (smooth gradients with a
// little noise, as a repainted or filtered picture is). The ratio is the median of the rounds'
// ratios; the goal is at most 0.2.

#include <cstdio>
#include <random>
#include <vector>

#include "bench_support.h"
#include "colour/palette_match.h"
#include "library/palette.h"

namespace {

using namespace vorl;
using namespace vorl::bench;

constexpr int kSide = 2048;
constexpr int kRounds = 5;

RgbaImage RandomColours() {
  RgbaImage picture(kSide, kSide);
  std::mt19937 random(20261217);
  for (size_t i = 0; i < picture.Pixels.size(); i += 4) {
    const uint32_t bits = random();
    picture.Pixels[i] = static_cast<uint8_t>(bits);
    picture.Pixels[i + 1] = static_cast<uint8_t>(bits >> 8);
    picture.Pixels[i + 2] = static_cast<uint8_t>(bits >> 16);
    picture.Pixels[i + 3] = 255;
  }
  return picture;
}

RgbaImage Painted() {
  RgbaImage picture(kSide, kSide);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> noise(-3, 3);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      uint8_t* p = picture.At(x, y);
      p[0] = static_cast<uint8_t>(std::clamp(x / 8 + noise(random), 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(y / 8 + noise(random), 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp((x + y) / 16 + noise(random), 0, 255));
      p[3] = 255;
    }
  }
  return picture;
}

// The plain search: every pixel measured against all 256 entries.
int64_t PlainSearch(const RgbaImage& picture, const PaletteMatcher& matcher, Bitmap8& out) {
  int64_t sum = 0;
  for (int y = 0; y < picture.Height; ++y) {
    uint8_t* row = out.ScanLine(y);
    for (int x = 0; x < picture.Width; ++x) {
      const uint8_t* p = picture.At(x, y);
      row[x] = matcher.NearestByScan(p[0], p[1], p[2]);
      sum += row[x];
    }
  }
  return sum;
}

void Compare(const char* what, const RgbaImage& picture) {
  const Palette256& palette = BuiltInPalette();
  const PaletteMatcher reference(palette);
  Bitmap8 plain(kSide, kSide);
  std::vector<double> ratios;
  std::vector<double> ours;
  std::vector<double> theirs;
  for (int round = 0; round < kRounds; ++round) {
    double oursSeconds = 0;
    double plainSeconds = 0;
    PaletteMatch mapped;
    for (int turn = 0; turn < 2; ++turn) {
      const bool oursNow = (round + turn) % 2 == 0;
      const Clock::time_point start = Clock::now();
      if (oursNow) {
        mapped = MatchToPalette(picture, palette);
        oursSeconds = Seconds(Clock::now() - start);
      } else {
        (void)PlainSearch(picture, reference, plain);  // the indexes are compared below
        plainSeconds = Seconds(Clock::now() - start);
      }
    }
    if (!mapped.Image.SamePixels(plain)) Die("the mapping and the plain search disagree");
    ours.push_back(oursSeconds);
    theirs.push_back(plainSeconds);
    ratios.push_back(oursSeconds / plainSeconds);
  }
  std::printf("map %d x %d %s: %.0f ms  plain search %.0f ms  ratio %.3f (goal <= 0.2)\n", kSide,
              kSide, what, Median(ours) * 1000, Median(theirs) * 1000, Median(ratios));
  std::fflush(stdout);
}

}  // namespace

int main() {
  Compare("random colours", RandomColours());
  Compare("painted", Painted());
  return 0;
}
