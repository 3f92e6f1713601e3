/*
 * Converts text to 32-bit integers and rounds doubles to whole numbers. The parser skips blanks,
 * tries a hexadecimal prefix and otherwise reads signed decimal; value is written only just before
 * a successful return, so a refused text leaves it as it was.
 */
#include "platform/integer_text.h"

#include <cmath>

namespace vorl {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseInteger(std::string_view text, int32_t& value) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  text.remove_prefix(at);
  if (text.empty()) return false;

  size_t prefix = 0;
  if (text[0] == '$' || text[0] == 'x' || text[0] == 'X') {
    prefix = 1;
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    prefix = 2;
  }
  if (prefix > 0) {
    const std::string_view digits = text.substr(prefix);
    if (digits.empty()) return false;
    uint64_t pattern = 0;
    int significant = 0;
    for (char c : digits) {
      const int digit = HexDigit(c);
      if (digit < 0) return false;
      // Leading zeros are not counted: "$0000000001" passes, "$100000000" fails at its ninth
      // digit.
      if (significant > 0 || digit != 0) ++significant;
      if (significant > 8) return false;
      pattern = pattern * 16 + static_cast<uint64_t>(digit);
    }
    value = static_cast<int32_t>(static_cast<uint32_t>(pattern));
    return true;
  }

  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    // Tested after each digit, so magnitude cannot overflow however long the text is. 2147483648
    // must pass here, since -2147483648 is valid; the range check below refuses it without the
    // minus.
    if (magnitude > 2147483648LL) return false;
  }
  const int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT32_MAX || signedValue < INT32_MIN) return false;
  value = static_cast<int32_t>(signedValue);
  return true;
}

int64_t RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double fraction = value - floor;
  int64_t result = static_cast<int64_t>(floor);
  // Works below zero too: -2.5 has floor -3 and fraction 0.5, and the odd -3 goes up to -2.
  if (fraction > 0.5 || (fraction == 0.5 && (result % 2 != 0))) ++result;
  return result;
}

}  // namespace vorl
