// Reads arbitrary bytes as a colour mapping list, one line per "\n": each line on its own, then
// the list as a whole, which must agree with the lines (every non-empty line a mapping and at most
// 256 of them, or a failure that leaves the mapping empty; a valid list's lines repeated up to 256
// still read, one more fails). A line that reads as a mapping reads back the same from the line
// the program writes for it. The bytes as a whole also go through the integer conversion, whose
// result must read back from its decimal text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "colour/colour_mapping.h"
#include "fuzz_check.h"
#include "library/palette.h"
#include "platform/integer_text.h"

namespace {

const vorl::ColourTable& Colours() {
  static const vorl::ColourTable colours = vorl::CapturePalette(vorl::BuiltInPalette());
  return colours;
}

void CheckInteger(std::string_view text) {
  int32_t value = 0;
  const bool converts = vorl::ParseInteger(text, value);
  int32_t padded = 0;
  VORL_FUZZ_CHECK(vorl::ParseInteger(" " + std::string(text), padded) == converts);
  if (!converts) return;
  VORL_FUZZ_CHECK(padded == value);
  int32_t again = 0;
  VORL_FUZZ_CHECK(vorl::ParseInteger(std::to_string(value), again) && again == value);
}

// A list of the mapping lines of a valid list, repeated in turn up to the most a list may hold,
// reads whole; one line more fails it.
void CheckLongList(const std::vector<std::string>& lines) {
  std::vector<std::string> mappings;
  for (const std::string& line : lines) {
    if (!line.empty()) mappings.push_back(line);
  }
  std::vector<std::string> many;
  for (size_t n = 0; n < vorl::kMaxMappingPairs; ++n) many.push_back(mappings[n % mappings.size()]);
  vorl::ColourMapping mapping;
  VORL_FUZZ_CHECK(vorl::ParseMappingLines(many, mapping).IsOk());
  VORL_FUZZ_CHECK(mapping.Size() == vorl::kMaxMappingPairs);
  many.push_back(mappings.front());
  VORL_FUZZ_CHECK(vorl::ParseMappingLines(many, mapping).Code() == vorl::StatusCode::InvalidData);
  VORL_FUZZ_CHECK(mapping.Empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckInteger(text);

  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  vorl::ColourMapping expected;
  bool allRead = true;
  for (const std::string& line : lines) {
    uint8_t from = 0;
    uint8_t to = 0;
    const bool read = vorl::ParseMappingLine(line, from, to);
    if (read) {
      uint8_t fromAgain = 0;
      uint8_t toAgain = 0;
      VORL_FUZZ_CHECK(
          vorl::ParseMappingLine(vorl::MappingLine(Colours(), from, to), fromAgain, toAgain));
      VORL_FUZZ_CHECK(fromAgain == from && toAgain == to);
    }
    if (line.empty()) continue;
    if (read) {
      expected.Add(from, to);
    } else {
      allRead = false;
    }
  }
  if (expected.Size() > vorl::kMaxMappingPairs) allRead = false;

  vorl::ColourMapping mapping;
  mapping.Add(1, 2);  // whatever the list held before must not survive
  const vorl::Status status = vorl::ParseMappingLines(lines, mapping);
  VORL_FUZZ_CHECK(status.IsOk() == allRead);
  if (status.IsOk()) {
    VORL_FUZZ_CHECK(mapping == expected);
  } else {
    VORL_FUZZ_CHECK(status.Code() == vorl::StatusCode::InvalidData);
    VORL_FUZZ_CHECK(mapping.Empty());
  }
  if (status.IsOk() && !expected.Empty()) CheckLongList(lines);
  return 0;
}
