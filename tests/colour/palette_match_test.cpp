#include "colour/palette_match.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "library/palette.h"
#include "platform/bmp_codec.h"
#include "platform/picture_file.h"
#include "platform/png_codec.h"
#include "support/picture_tools.h"
#include "support/temp_dir.h"

namespace vorl {
namespace {

TEST(OkLab, KnownColours) {
  struct Case {
    Rgb Colour;
    OkLab Lab;
  };
  // Values from the colour space's published conversion.
  for (const Case& c :
       {Case{{255, 255, 255}, {1.0f, 0.0f, 0.0f}}, Case{{0, 0, 0}, {0.0f, 0.0f, 0.0f}},
        Case{{255, 0, 0}, {0.627955f, 0.224863f, 0.125846f}},
        Case{{0, 0, 255}, {0.452014f, -0.032457f, -0.311528f}},
        Case{{0, 128, 0}, {0.519752f, -0.140305f, 0.107676f}}}) {
    const OkLab lab = ToOkLab(c.Colour.red, c.Colour.green, c.Colour.blue);
    EXPECT_NEAR(lab.L, c.Lab.L, 2e-4);
    EXPECT_NEAR(lab.A, c.Lab.A, 2e-4);
    EXPECT_NEAR(lab.B, c.Lab.B, 2e-4);
  }
}

// The built-in palette with some colours repeated: 200–209 repeat 10–19, 250 repeats 0 (black).
Palette256 PaletteWithRepeats() {
  Palette256 palette = BuiltInPalette();
  for (size_t i = 0; i < 10; ++i) palette[200 + i] = palette[10 + i];
  palette[250] = palette[0];
  return palette;
}

Palette256 RandomPalette(unsigned seed) {
  std::mt19937 random(seed);
  Palette256 palette{};
  for (Rgb& colour : palette) {
    colour = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
              static_cast<uint8_t>(random())};
  }
  return palette;
}

Palette256 FewColoursRepeated() {
  Palette256 palette{};
  const Rgb few[4] = {{0, 0, 0}, {255, 255, 255}, {200, 30, 30}, {30, 30, 200}};
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = few[(i * 7) % 4];
  return palette;
}

Palette256 Greys() {
  Palette256 palette{};
  for (size_t i = 0; i < palette.size(); ++i) {
    const auto level = static_cast<uint8_t>(255 - i);
    palette[i] = {level, level, level};
  }
  return palette;
}

class GridAgreement : public ::testing::TestWithParam<Palette256 (*)()> {};

// The lookup structure answers as the plain search over all 256 entries does, ties included
// (equal colours and equally near ones go to the lowest index), on every grey, every corner of
// the cube and many random colours.
TEST_P(GridAgreement, NearestIsThePlainSearchsAnswer) {
  const Palette256 palette = GetParam()();
  PaletteMatcher matcher(palette);
  std::vector<Rgb> colours;
  for (int level = 0; level < 256; ++level) {
    const auto v = static_cast<uint8_t>(level);
    colours.push_back({v, v, v});
  }
  for (int corner = 0; corner < 8; ++corner) {
    colours.push_back({static_cast<uint8_t>(corner & 1 ? 255 : 0),
                       static_cast<uint8_t>(corner & 2 ? 255 : 0),
                       static_cast<uint8_t>(corner & 4 ? 255 : 0)});
  }
  std::mt19937 random(99);
  for (int i = 0; i < 100000; ++i) {
    const uint32_t bits = random();
    colours.push_back({static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                       static_cast<uint8_t>(bits >> 16)});
  }
  colours.insert(colours.end(), palette.begin(), palette.end());
  for (const Rgb& c : colours) {
    ASSERT_EQ(matcher.Nearest(c.red, c.green, c.blue),
              matcher.NearestByScan(c.red, c.green, c.blue))
        << int{c.red} << "," << int{c.green} << "," << int{c.blue};
  }
  for (size_t i = 0; i < palette.size(); ++i) {
    const int lowest =
        static_cast<int>(std::find(palette.begin(), palette.end(), palette[i]) - palette.begin());
    EXPECT_EQ(matcher.ExactIndex(palette[i].red, palette[i].green, palette[i].blue), lowest);
    EXPECT_EQ(matcher.Nearest(palette[i].red, palette[i].green, palette[i].blue), lowest);
  }
}

INSTANTIATE_TEST_SUITE_P(Palettes, GridAgreement,
                         ::testing::Values(
                             +[] { return BuiltInPalette(); }, &PaletteWithRepeats,
                             +[] { return RandomPalette(5); }, &FewColoursRepeated, &Greys));

// One pixel of a mapping: its colour, the record's index there (-1: none), the index it takes.
struct RuleCase {
  const char* What;
  std::array<uint8_t, 4> Rgba;
  int Record;
  int Expected;
  bool Exact;
};

std::array<uint8_t, 4> Opaque(const Rgb& c) { return {c.red, c.green, c.blue, 255}; }

TEST(MatchToPalette, TheRulesPixelByPixel) {
  const Palette256 palette = PaletteWithRepeats();
  const Rgb missing{1, 2, 3};
  PaletteMatcher plain(palette);
  ASSERT_EQ(plain.ExactIndex(missing.red, missing.green, missing.blue), -1);
  const int nearest = plain.NearestByScan(missing.red, missing.green, missing.blue);
  const std::vector<RuleCase> cases = {
      {"a colour held once", Opaque(palette[77]), -1, 77, true},
      {"held once, the record elsewhere", Opaque(palette[77]), 5, 77, true},
      {"held twice, no record", Opaque(palette[12]), -1, 12, true},
      {"held twice, the record the repeat", Opaque(palette[12]), 202, 202, true},
      {"held twice, the record the first", Opaque(palette[12]), 12, 12, true},
      {"held twice, the record another colour", Opaque(palette[12]), 203, 12, true},
      {"black, the record its repeat", Opaque(palette[0]), 250, 250, true},
      {"black, no record", Opaque(palette[0]), -1, 0, true},
      {"a colour not held", Opaque(missing), 5, nearest, false},
      {"a colour not held, record 0", Opaque(missing), 0, nearest, false},
      {"fully transparent", {palette[77].red, palette[77].green, palette[77].blue, 0}, 77, 0, true},
      {"alpha 127", {palette[77].red, palette[77].green, palette[77].blue, 127}, 77, 0, false},
      {"alpha 128, colour held",
       {palette[77].red, palette[77].green, palette[77].blue, 128},
       -1,
       77,
       false},
      {"alpha 128, colour not held", {1, 2, 3, 128}, -1, nearest, false},
  };
  const int width = static_cast<int>(cases.size());
  RgbaImage picture(width, 1);
  Bitmap8 record(width, 1);
  int64_t inexact = 0;
  for (int x = 0; x < width; ++x) {
    const RuleCase& c = cases[static_cast<size_t>(x)];
    std::copy(c.Rgba.begin(), c.Rgba.end(), picture.At(x, 0));
    // Where the case has no record, the record holds an index of another colour.
    record.SetPixel(x, 0, static_cast<uint8_t>(c.Record >= 0 ? c.Record : 100));
    if (!c.Exact) ++inexact;
  }
  ASSERT_NE(palette[100], palette[12]);
  const PaletteMatch mapped = MatchToPalette(picture, palette, &record);
  EXPECT_EQ(mapped.Image.Palette(), palette);
  for (int x = 0; x < width; ++x) {
    EXPECT_EQ(mapped.Image.Pixel(x, 0), cases[static_cast<size_t>(x)].Expected)
        << cases[static_cast<size_t>(x)].What;
  }
  EXPECT_EQ(mapped.InexactPixels, inexact);

  // Without the record, and with a record of another size (which says nothing about these
  // pixels), a repeated colour takes its lowest index.
  Bitmap8 otherSize(width + 1, 1);
  otherSize.SetPixel(3, 0, 202);
  for (const Bitmap8* none :
       {static_cast<const Bitmap8*>(nullptr), static_cast<const Bitmap8*>(&otherSize)}) {
    const PaletteMatch alone = MatchToPalette(picture, palette, none);
    EXPECT_EQ(alone.Image.Pixel(3, 0), 12);
    EXPECT_EQ(alone.Image.Pixel(6, 0), 0);
    EXPECT_EQ(alone.InexactPixels, inexact);
  }
}

// Dithering spreads the error of the pixels the palette lacks over their neighbours, and never
// touches an exact one. The left half holds exact greys 120 and 124, so close that the error the
// right half (a flat grey 60 the palette lacks) diffuses into the left half's last column would
// turn one into the other; they stay as without dithering.
TEST(MatchToPalette, DitheringChangesOnlyThePixelsThatAreNotExact) {
  Palette256 palette{};  // black everywhere but for the greys 120 and 124 and white
  palette[1] = {120, 120, 120};
  palette[2] = {124, 124, 124};
  palette[3] = {255, 255, 255};
  constexpr int kSide = 32;
  RgbaImage picture(kSide * 2, kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide * 2; ++x) {
      uint8_t* p = picture.At(x, y);
      const uint8_t level = x < kSide ? ((x + y) % 2 == 0 ? 120 : 124) : 60;
      p[0] = p[1] = p[2] = level;
      p[3] = 255;
    }
  }
  const PaletteMatch plain = MatchToPalette(picture, palette);
  const PaletteMatch dithered = MatchToPalette(picture, palette, nullptr, {.Dither = true});
  EXPECT_EQ(plain.InexactPixels, kSide * kSide);
  EXPECT_EQ(dithered.InexactPixels, kSide * kSide);
  int64_t levels = 0;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide * 2; ++x) {
      if (x < kSide) {
        const int expected = (x + y) % 2 == 0 ? 1 : 2;
        ASSERT_EQ(plain.Image.Pixel(x, y), expected);
        ASSERT_EQ(dithered.Image.Pixel(x, y), expected) << x << "," << y;
      } else {
        ASSERT_EQ(plain.Image.Pixel(x, y), plain.Image.Pixel(kSide, 0));  // one colour, flat
        levels += palette[dithered.Image.Pixel(x, y)].red;
      }
    }
  }
  // The dithered half keeps the grey's level on average; the plain one cannot.
  EXPECT_NEAR(static_cast<double>(levels) / (kSide * kSide), 60.0, 2.0);
}

// The round trip of the issue: a record exported as our 8-bit picture, opened in a true-colour
// editor (Pillow), partly repainted (one patch in a colour the palette lacks, one in a palette
// colour, and for RGBA one made transparent), saved, read and mapped back with the record's
// indexes: every untouched pixel has its index back, duplicates included.
struct RoundTripCase {
  const char* Exported;  // "bmp" or "png"
  const char* Mode;      // Pillow's mode of the edited picture
};

class EditorRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

constexpr const char* kRepaintScript = R"(
import sys
from PIL import Image
source, target, mode = sys.argv[1], sys.argv[2], sys.argv[3]
im = Image.open(source).convert(mode)
for x in range(10, 20):
    for y in range(5, 15):
        im.putpixel((x, y), (1, 2, 3) if mode == 'RGB' else (1, 2, 3, 255))
for x in range(30, 40):
    for y in range(20, 30):
        im.putpixel((x, y), (int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])) + (() if mode == 'RGB' else (255,)))
if mode == 'RGBA':
    for x in range(50, 60):
        for y in range(0, 5):
            im.putpixel((x, y), (9, 9, 9, 0))
im.save(target)
)";

TEST_P(EditorRoundTrip, UntouchedPixelsKeepTheirIndexes) {
  const RoundTripCase round = GetParam();
  const Palette256 palette = PaletteWithRepeats();
  constexpr int kW = 64;
  constexpr int kH = 48;
  Bitmap8 record(kW, kH);
  record.SetPalette(palette);
  std::mt19937 random(2026);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // Many of the repeated entries, so that a lost index would show.
      const uint32_t pick = random();
      const uint8_t index = pick % 3 == 0   ? static_cast<uint8_t>(200 + pick / 3 % 10)
                            : pick % 3 == 1 ? static_cast<uint8_t>(pick % 2 == 0 ? 250 : 0)
                                            : static_cast<uint8_t>(pick / 3);
      record.SetPixel(x, y, index);
    }
  }
  test::TempDir dir;
  const std::string exported = dir.File(std::string("record.") + round.Exported);
  if (std::string(round.Exported) == "bmp") {
    ASSERT_TRUE(SaveBmpFile(exported, record).IsOk());
  } else {
    ASSERT_TRUE(SavePngFile(exported, record).IsOk());
  }
  const uint8_t painted = 77;
  const test::RunResult edit = test::RunPillow(
      dir, kRepaintScript,
      {exported, dir.File("edited.png"), round.Mode, std::to_string(palette[painted].red),
       std::to_string(palette[painted].green), std::to_string(palette[painted].blue)});
  ASSERT_EQ(edit.ExitCode, 0) << edit.Err;

  DecodedPicture edited;
  ASSERT_TRUE(LoadPictureFile(dir.File("edited.png"), edited).IsOk());
  ASSERT_FALSE(edited.Indexed);
  const PaletteMatch mapped = MatchToPalette(edited.Colours, palette, &record);
  const PaletteMatch withoutRecord = MatchToPalette(edited.Colours, palette);
  PaletteMatcher plain(palette);
  const uint8_t nearest = plain.NearestByScan(1, 2, 3);
  const bool rgba = std::string(round.Mode) == "RGBA";
  int64_t lost = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      int expected = record.Pixel(x, y);
      if (x >= 10 && x < 20 && y >= 5 && y < 15) expected = nearest;
      if (x >= 30 && x < 40 && y >= 20 && y < 30) expected = painted;
      if (rgba && x >= 50 && x < 60 && y < 5) expected = 0;
      ASSERT_EQ(mapped.Image.Pixel(x, y), expected) << x << "," << y;
      if (withoutRecord.Image.Pixel(x, y) != expected) ++lost;
    }
  }
  EXPECT_EQ(mapped.InexactPixels, 100);  // the patch in a colour the palette lacks
  // A matcher kept for many pictures answers the same the second time, its cells and cache full.
  PaletteMatcher kept(palette);
  for (int time = 0; time < 2; ++time) {
    const PaletteMatch again = MatchToPalette(edited.Colours, kept, &record);
    EXPECT_TRUE(again.Image.SamePixels(mapped.Image));
    EXPECT_EQ(again.InexactPixels, mapped.InexactPixels);
  }
  EXPECT_GT(lost, 0);  // without the record, repeated colours would not all come back
}

INSTANTIATE_TEST_SUITE_P(Editors, EditorRoundTrip,
                         ::testing::Values(RoundTripCase{"bmp", "RGB"},
                                           RoundTripCase{"png", "RGBA"}));

}  // namespace
}  // namespace vorl
