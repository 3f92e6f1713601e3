/*
 * Checks three number helpers against tables of inputs and expected results: parsing text to a
 * signed 32-bit integer, cutting a value to its signed low 16 bits, and rounding a double to an
 * integer. The tables fix the accepted syntax and the edges of the ranges.
 */
#include "platform/integer_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace vorl {
namespace {

struct ParseCase {
  const char* Text;
  std::optional<int32_t> Expected;  // nullopt: invalid
};

class ParseIntegerTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseIntegerTest, ReadsOrRefuses) {
  // No case expects 12345, so a parser that reports success without storing a value is caught.
  int32_t value = 12345;
  const bool ok = ParseInteger(GetParam().Text, value);
  EXPECT_EQ(ok, GetParam().Expected.has_value()) << '"' << GetParam().Text << '"';
  if (ok && GetParam().Expected) {
    EXPECT_EQ(value, *GetParam().Expected);
  }
}

// Spaces may lead, but a tab or anything trailing is refused. Hexadecimal takes $, x or 0x,
// without a sign. Its 32 bits are reinterpreted, so $FFFFFFFF is -1; the value counts, not the
// number of digits: $000000001 passes and $100000000 overflows.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseIntegerTest,
    ::testing::Values(ParseCase{"12", 12}, ParseCase{"-3", -3}, ParseCase{"+7", 7},
                      ParseCase{" 12", 12}, ParseCase{"   -0", 0}, ParseCase{"0012", 12},
                      ParseCase{"2147483647", 2147483647}, ParseCase{"-2147483648", INT32_MIN},
                      ParseCase{"2147483648", std::nullopt}, ParseCase{"-2147483649", std::nullopt},
                      ParseCase{"99999999999999999999", std::nullopt}, ParseCase{"$10", 16},
                      ParseCase{"x1f", 31}, ParseCase{"X1F", 31}, ParseCase{"0x10", 16},
                      ParseCase{"0XfF", 255}, ParseCase{"$FFFFFFFF", -1},
                      ParseCase{"$000000001", 1}, ParseCase{"$100000000", std::nullopt},
                      ParseCase{"", std::nullopt}, ParseCase{"   ", std::nullopt},
                      ParseCase{"-", std::nullopt}, ParseCase{"$", std::nullopt},
                      ParseCase{"0x", std::nullopt}, ParseCase{"12 ", std::nullopt},
                      ParseCase{"12\r\n", std::nullopt}, ParseCase{"1.5", std::nullopt},
                      ParseCase{"-$10", std::nullopt}, ParseCase{"\t12", std::nullopt},
                      ParseCase{"abc", std::nullopt}, ParseCase{"--1", std::nullopt}));

// The result is signed: 70000 - 65536 = 4464 and -40000 + 65536 = 25536, while 32768 has the top
// bit set and becomes -32768.
TEST(LowWordTest, KeepsTheLowSixteenBits) {
  EXPECT_EQ(LowWord(70000), 4464);
  EXPECT_EQ(LowWord(-40000), 25536);
  EXPECT_EQ(LowWord(-1), -1);
  EXPECT_EQ(LowWord(32768), -32768);
}

// 2.5 goes down to 2 and 3.5 up to 4. Rounding halves away from zero would give 3 for the first
// and fail.
TEST(RoundHalfEvenTest, HalvesGoToTheEvenNeighbour) {
  const struct {
    double In;
    int64_t Out;
  } cases[] = {{2.5, 2},    {3.5, 4},    {-2.5, -2}, {16.5, 16}, {10.5, 10}, {-3.5, -4},
               {2.4999, 2}, {2.5001, 3}, {-0.5, 0},  {0.0, 0},   {-7.6, -8}};
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.In), c.Out) << c.In;
}

}  // namespace
}  // namespace vorl
