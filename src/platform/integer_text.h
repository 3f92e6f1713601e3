#pragma once

#include <cstdint>
#include <string_view>

namespace vorl {

// The program's one conversion of typed or stored text to a whole number: leading blanks are
// skipped; then either an optional "+" or "-" and decimal digits, or one of the prefixes "$", "x",
// "X", "0x", "0X" and hexadecimal digits (no sign). Anything after the digits, an empty text, a
// decimal value outside the signed 32-bit range or more than eight hexadecimal digits is invalid.
// Hexadecimal text is taken as a 32-bit pattern ("$FFFFFFFF" is -1).
[[nodiscard]] bool ParseInteger(std::string_view text, int32_t& value);

// The low 16 bits of a number, read in two's complement (70000 → 4464, -40000 → 25536).
inline int16_t LowWord(int32_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}

// Rounds to the nearest whole number, an exact half to the even neighbour (2.5 → 2, 3.5 → 4).
int64_t RoundHalfEven(double value);

}  // namespace vorl
