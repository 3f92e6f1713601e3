/*
 * Converts between the text lines of a colour mapping list and the 256-entry table that recolours
 * 8-bit pictures. AddMapping composes a line from the palette and stores it in the list;
 * ParseMappingLines later reads the list back by character position, so the layout MappingLine
 * writes and the offsets ParseMappingLine uses have to change together. BuildMappingTable flattens
 * the pairs, and ApplyMapping runs the pixels through the result.
 */
#include "colour/colour_mapping.h"

#include <algorithm>
#include <cstdio>

#include "platform/integer_text.h"

namespace vorl {

namespace {

// The fixed parts of a mapping line: the first number starts after the 7-character colour text
// and " [" (character 10, counting from 1); the second after "] --> ", the second colour text and
// " [", that is 15 characters after the first "]".
constexpr size_t kSlotStart = 9;  // 0-based
// In "$800000 [4] --> $0000FF [249]" the first "]" is at 10, counting from 0, so the index starts
// at 25.
constexpr size_t kIndexAfterBracket = 15;

// The range is checked before the cast, which would otherwise turn 256 into 0.
bool ParseByte(std::string_view text, uint8_t& value) {
  int32_t number = 0;
  if (!ParseInteger(text, number) || number < 0 || number > 255) return false;
  value = static_cast<uint8_t>(number);
  return true;
}

}  // namespace

std::string ColourText(uint32_t colour) {
  char text[16];
  std::snprintf(text, sizeof text, "$%06X", static_cast<unsigned>(colour));
  return text;
}

std::string MappingLine(const ColourTable& palette, uint8_t slot, uint8_t index) {
  std::string line = ColourText(palette[slot]);
  line += " [";
  line += std::to_string(slot);
  line += "] --> ";
  line += ColourText(palette[index]);
  line += " [";
  line += std::to_string(index);
  line += ']';
  return line;
}

size_t AddOrReplaceMappingLine(std::vector<std::string>& lines, std::string_view key,
                               std::string line) {
  for (size_t at = 0; at < lines.size(); ++at) {
    if (std::string_view(lines[at]).starts_with(key)) {
      lines[at] = std::move(line);
      return at;
    }
  }
  lines.push_back(std::move(line));
  return lines.size() - 1;
}

size_t AddMapping(std::vector<std::string>& lines, const ColourTable& palette, uint8_t slot,
                  uint8_t index) {
  return AddOrReplaceMappingLine(lines, ColourText(palette[slot]),
                                 MappingLine(palette, slot, index));
}

bool ParseMappingLine(std::string_view line, uint8_t& from, uint8_t& to) {
  const size_t bracket = line.find(']');
  // At least one character for each number, and the closing "]" after the second.
  if (bracket == std::string_view::npos || bracket <= kSlotStart ||
      line.size() < bracket + kIndexAfterBracket + 2) {
    return false;
  }
  const std::string_view slotText = line.substr(kSlotStart, bracket - kSlotStart);
  const size_t indexStart = bracket + kIndexAfterBracket;
  // The last character is left out as the closing bracket, whatever it is: a 29-character line
  // with its index at 25 yields 3 characters.
  const std::string_view indexText = line.substr(indexStart, line.size() - 1 - indexStart);
  uint8_t slot = 0;
  uint8_t index = 0;
  if (!ParseByte(slotText, slot) || !ParseByte(indexText, index)) return false;
  // Stored only once both numbers are valid, so a rejected line leaves the caller's values
  // untouched.
  from = slot;
  to = index;
  return true;
}

Status ParseMappingLines(std::span<const std::string> lines, ColourMapping& mapping) {
  mapping = ColourMapping{};
  // Pairs gather here and move to the output only after the last line, so a failure midway cannot
  // leave half a list in it.
  ColourMapping parsed;
  for (size_t at = 0; at < lines.size(); ++at) {
    if (lines[at].empty()) continue;
    // Checked before parsing, so the 257th non-empty line fails even if malformed; empty lines do
    // not count.
    if (parsed.Size() == kMaxMappingPairs) {
      return Status(StatusCode::InvalidData, "The mapping list holds more than 256 mappings.");
    }
    uint8_t from = 0;
    uint8_t to = 0;
    if (!ParseMappingLine(lines[at], from, to)) {
      // The number counts skipped empty lines too, so it matches the position in the list.
      return Status(
          StatusCode::InvalidData,
          "Line " + std::to_string(at + 1) + " of the mapping list is not a mapping: " + lines[at]);
    }
    parsed.Add(from, to);
  }
  mapping = std::move(parsed);
  return Status::Ok();
}

MappingTable BuildMappingTable(const ColourMapping& mapping) {
  MappingTable table{};
  std::array<bool, 256> taken{};
  for (size_t v = 0; v < table.size(); ++v) table[v] = static_cast<uint8_t>(v);
  // From and To are separate public vectors; entries without a partner are ignored.
  const size_t pairs = std::min(mapping.From.size(), mapping.To.size());
  for (size_t n = 0; n < pairs; ++n) {
    const uint8_t from = mapping.From[n];
    // A separate flag is needed because table[from] == from does not mean undecided: after 5 → 5,
    // a later 5 → 7 must still lose.
    if (taken[from]) continue;  // an earlier pair already decides this value
    taken[from] = true;
    table[from] = mapping.To[n];
  }
  return table;
}

bool IsIdentity(const MappingTable& table) {
  for (size_t v = 0; v < table.size(); ++v) {
    if (table[v] != v) return false;
  }
  return true;
}

void ApplyMapping(const MappingTable& table, Bitmap8& picture) {
  for (int row = 0; row < picture.Height(); ++row) {
    uint8_t* pixels = picture.ScanLine(row);
    for (int x = 0; x < picture.Width(); ++x) pixels[x] = table[pixels[x]];
  }
}

void ApplyMapping(const ColourMapping& mapping, Bitmap8& picture) {
  ApplyMapping(BuildMappingTable(mapping), picture);
}

}  // namespace vorl
