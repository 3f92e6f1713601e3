/*
 * Checks the text form of colour mappings, the list of those lines, and the table built from them,
 * on the built-in palette. A drop becomes a line such as "$800000 [4] --> $0000FF [249]", the
 * lines are parsed back into pairs, and the pairs are applied to a bitmap's pixel indices through
 * a 256-entry table. Two rules run through the tests: the list holds one line per slot when built
 * by drops, and the first pair for an index decides, with no chaining.
 */
#include "colour/colour_mapping.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "library/palette.h"

namespace vorl {
namespace {

// Captured on the first call and shared from then on, so the tests compare against the same table.
const ColourTable& Palette() {
  static const ColourTable palette = CapturePalette(BuiltInPalette());
  return palette;
}

// The low byte is red, so 0052A5 in RRGGBB order reads $A55200. Six digits are a minimum, not a
// fixed width: 0x0ABCDEF1 loses its leading zero and keeps seven.
TEST(ColourText, DollarAndAtLeastSixUpperCaseDigitsReadingBlueGreenRed) {
  const struct {
    uint32_t Colour;
    const char* Text;
  } cases[] = {
      {Palette()[4], "$800000"},    // red 0, green 0, blue 128
      {Palette()[249], "$0000FF"},  // red 255
      {Palette()[0], "$000000"},   {Palette()[255], "$FFFFFF"},
      {Palette()[167], "$A55200"},  // 0052A5 as RRGGBB
      {0x0ABCDEF1, "$ABCDEF1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ColourText(c.Colour), c.Text) << c.Colour;
}

TEST(MappingLine, ReadsSlotColourSlotArrowIndexColourIndex) {
  EXPECT_EQ(MappingLine(Palette(), 4, 249), "$800000 [4] --> $0000FF [249]");
  EXPECT_EQ(MappingLine(Palette(), 7, 255), "$C0C0C0 [7] --> $FFFFFF [255]");
  EXPECT_EQ(MappingLine(Palette(), 42, 3), "$0031BD [42] --> $008080 [3]");
}

// The number in the first bracket moves everything after it by up to two characters, so the parser
// has to find the second number relative to the first "]". All 65,536 pairs are tried, and the
// assertions are fatal so that a break reports one line instead of thousands.
TEST(MappingLine, EveryPairOfOneTwoAndThreeDigitNumbersReadsBack) {
  for (int slot = 0; slot < 256; ++slot) {
    for (int index = 0; index < 256; ++index) {
      const std::string line =
          MappingLine(Palette(), static_cast<uint8_t>(slot), static_cast<uint8_t>(index));
      uint8_t from = 0;
      uint8_t to = 0;
      ASSERT_TRUE(ParseMappingLine(line, from, to)) << line;
      ASSERT_EQ(from, slot) << line;
      ASSERT_EQ(to, index) << line;
    }
  }
}

TEST(MappingList, ASecondDropOnTheSameSlotReplacesItsLineWhereItStands) {
  std::vector<std::string> lines;
  EXPECT_EQ(AddMapping(lines, Palette(), 4, 249), 0u);
  EXPECT_EQ(AddMapping(lines, Palette(), 10, 3), 1u);
  EXPECT_EQ(AddMapping(lines, Palette(), 249, 7), 2u);
  EXPECT_EQ(AddMapping(lines, Palette(), 10, 200), 1u);
  EXPECT_EQ(lines, (std::vector<std::string>{"$800000 [4] --> $0000FF [249]",
                                             "$73737B [10] --> $002118 [200]",
                                             "$0000FF [249] --> $C0C0C0 [7]"}));

  // The key is matched at the start of a line only.
  std::vector<std::string> other = {"x$800000 [4] --> $0000FF [249]"};
  EXPECT_EQ(AddOrReplaceMappingLine(other, "$800000", "new"), 1u);
  EXPECT_EQ(other.size(), 2u);
}

TEST(MappingList, ReadsPairsInListOrderSkippingEmptyLines) {
  const std::vector<std::string> lines = {"$800000 [4] --> $0000FF [249]", "",
                                          "$0000FF [249] --> $C0C0C0 [7]"};
  ColourMapping mapping;
  ASSERT_TRUE(ParseMappingLines(lines, mapping).IsOk());
  // From and To are parallel: entry n of both comes from the n-th line that is not empty.
  EXPECT_EQ(mapping.From, (std::vector<uint8_t>{4, 249}));
  EXPECT_EQ(mapping.To, (std::vector<uint8_t>{249, 7}));
}

TEST(MappingList, AMalformedLineOrTooManyLinesFailTheWholeList) {
  const char* malformed[] = {
      "no bracket at all here, long enough",
      "$800000 [4]",                   // no second number
      "$800000 [4] --> $0000FF [",     // second number empty
      "$800000 [] --> $0000FF [249]",  // first number empty
      "$8000 [4] --> $0000FF [249]",   // short colour text shifts the positions
      "$800000 [x] --> $0000FF [249]",
      "$800000 [256] --> $0000FF [249]",  // out of the palette
      "$800000 [-1] --> $0000FF [249]",
      "]",
  };
  for (const char* line : malformed) {
    uint8_t from = 0;
    uint8_t to = 0;
    EXPECT_FALSE(ParseMappingLine(line, from, to)) << line;

    ColourMapping mapping;
    // The pair put in beforehand and the good first line must both be gone after the failure: a
    // failed parse leaves an empty mapping, not a partial one.
    mapping.Add(1, 2);
    const std::vector<std::string> lines = {"$800000 [4] --> $0000FF [249]", line};
    const Status status = ParseMappingLines(lines, mapping);
    EXPECT_EQ(status.Code(), StatusCode::InvalidData) << line;
    EXPECT_NE(status.Message().find("Line 2 "), std::string::npos) << status.Message();
    EXPECT_TRUE(mapping.Empty());
  }

  // The limit is 256 lines and counts duplicates: 256 copies of one line pass and give 256 pairs.
  std::vector<std::string> tooMany(257, "$800000 [4] --> $0000FF [249]");
  ColourMapping mapping;
  EXPECT_EQ(ParseMappingLines(tooMany, mapping).Code(), StatusCode::InvalidData);
  tooMany.pop_back();
  EXPECT_TRUE(ParseMappingLines(tooMany, mapping).IsOk());
  EXPECT_EQ(mapping.Size(), 256u);
}

TEST(MappingList, RandomTextNeverReadsOutOfBoundsAndShortLinesAreRejected) {
  std::mt19937 random(5);
  const std::string alphabet = "0123456789$[] ->ABCF\t";
  std::uniform_int_distribution<size_t> length(0, 40);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  for (int n = 0; n < 50000; ++n) {
    std::string line(length(random), ' ');
    for (char& c : line) c = alphabet[pick(random)];
    uint8_t from = 0;
    uint8_t to = 0;
    const bool accepted = ParseMappingLine(line, from, to);
    const size_t bracket = line.find(']');
    // With a one-digit first number, "]" stands at position 10, after "$800000 [4". From there the
    // shortest rest, " --> $0000FF [7]", takes 16 more characters, hence bracket + 17 in all.
    // Longer lines may parse or not, so only rejection is asserted.
    if (bracket == std::string::npos || bracket < 10 || line.size() < bracket + 17) {
      ASSERT_FALSE(accepted) << line;
    }
  }
}

TEST(MappingTable, FirstPairWinsAndMappingsDoNotChain) {
  ColourMapping mapping;
  mapping.Add(4, 249);
  mapping.Add(249, 7);
  mapping.Add(4, 1);  // shadowed by the first pair for 4
  const MappingTable table = BuildMappingTable(mapping);
  EXPECT_EQ(table[4], 249);
  EXPECT_EQ(table[249], 7);
  EXPECT_EQ(table[7], 7);
  EXPECT_FALSE(IsIdentity(table));

  ColourMapping same;
  same.Add(5, 5);
  // A table entry equal to its own index does not mean "not yet mapped"; the builder has to
  // remember that 5 was decided.
  same.Add(5, 6);  // 5 is already decided: it stays 5
  EXPECT_TRUE(IsIdentity(BuildMappingTable(same)));
  EXPECT_TRUE(IsIdentity(BuildMappingTable(ColourMapping{})));
}

TEST(Preview, EachPixelIsLookedUpOnceAndPaddingAndPaletteStay) {
  Bitmap8 picture(3, 2);  // rows padded to 4 bytes
  const uint8_t rows[2][3] = {{4, 249, 7}, {0, 4, 4}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) picture.SetPixel(x, y, rows[y][x]);
    // A row of 3 pixels takes 4 bytes, so byte 3 belongs to no pixel. It must stay 4 although the
    // mapping sends 4 to 249.
    picture.ScanLine(y)[3] = 4;  // padding holding a mapped value
  }
  picture.SetPalette(BuiltInPalette());

  ColourMapping mapping;
  mapping.Add(4, 249);
  mapping.Add(249, 7);
  ApplyMapping(mapping, picture);

  // Pixel 4 ends as 249. Looking it up a second time would give 7.
  const uint8_t expected[2][3] = {{249, 7, 7}, {0, 249, 249}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(picture.Pixel(x, y), expected[y][x]) << x << "," << y;
    EXPECT_EQ(picture.ScanLine(y)[3], 4);
  }
  EXPECT_EQ(picture.Palette(), BuiltInPalette());
}

}  // namespace
}  // namespace vorl
