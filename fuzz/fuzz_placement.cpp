// Parses arbitrary bytes as a placement file. X is what the integer conversion makes of the text
// before the first CR; Y is looked at only after a valid X; fields that did not convert stay 0; and
// a valid pair reads back the same from the text the program writes for it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exchange/placement_file.h"
#include "fuzz_check.h"
#include "platform/integer_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const vorl::PlacementRead read = vorl::ParsePlacementText(text);

  VORL_FUZZ_CHECK(read.Valid() == (read.XValid && read.YValid));
  VORL_FUZZ_CHECK(read.XValid || !read.YValid);
  if (!read.XValid) VORL_FUZZ_CHECK(read.X == 0);
  if (!read.YValid) VORL_FUZZ_CHECK(read.Y == 0);

  const size_t cr = text.find('\r');
  int32_t x = 0;
  const bool xConverts = cr != std::string_view::npos && vorl::ParseInteger(text.substr(0, cr), x);
  VORL_FUZZ_CHECK(read.XValid == xConverts);
  if (xConverts) VORL_FUZZ_CHECK(read.X == vorl::LowWord(x));

  if (read.Valid()) {
    const vorl::PlacementRead again = vorl::ParsePlacementText(vorl::PlacementText(read.X, read.Y));
    VORL_FUZZ_CHECK(again.Valid() && again.X == read.X && again.Y == read.Y);
  }
  return 0;
}
