#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/palette.h"
#include "platform/bitmap8.h"
#include "platform/status.h"

namespace vorl {

// The text of a colour value 0x00BBGGRR: "$" and the value in upper-case hexadecimal, at least six
// digits, which therefore read blue, green, red. Palette index 4 (dark blue) is "$800000".
std::string ColourText(uint32_t colour);

// The line of the mapping list that makes every pixel of palette index `slot` palette index
// `index`: the colour text of the slot's colour, " [", slot, "] --> ", the colour text of the
// index's colour, " [", index, "]". Slot 4 → index 249 reads "$800000 [4] --> $0000FF [249]".
std::string MappingLine(const ColourTable& palette, uint8_t slot, uint8_t index);

// Adds a line to the mapping list or replaces the one that is already there for its slot: the
// first line, from the top, that begins with `key` (the slot's colour text) is replaced where it
// stands; when there is none the line is appended. Returns the line's position in the list.
size_t AddOrReplaceMappingLine(std::vector<std::string>& lines, std::string_view key,
                               std::string line);

// A drop of palette entry `index` onto swap slot `slot`: the line for it, keyed by the slot's
// colour text, added or replaced as above. Returns the line's position in the list.
size_t AddMapping(std::vector<std::string>& lines, const ColourTable& palette, uint8_t slot,
                  uint8_t index);

// A colour mapping as a value: pairs From[n] → To[n] in list order. A pixel is looked up once, by
// its value before the mapping, and the first pair whose From matches it decides (so mappings do
// not chain: 4 → 249 and 249 → 7 make 4 into 249, not 7). At most kMaxMappingPairs pairs.
struct ColourMapping {
  std::vector<uint8_t> From;
  std::vector<uint8_t> To;

  bool Empty() const { return From.empty(); }
  size_t Size() const { return From.size(); }
  void Add(uint8_t from, uint8_t to) {
    From.push_back(from);
    To.push_back(to);
  }
  friend bool operator==(const ColourMapping&, const ColourMapping&) = default;
};
inline constexpr size_t kMaxMappingPairs = 256;

// Reads one mapping line by position, as the list's own lines are laid out: with p the position of
// the first "]" (counting from 1), the slot is characters 10 to p − 1 and the index characters
// p + 15 to the second-last. Both must be whole numbers 0–255. Nothing else of the line is looked
// at, so only the colour texts' fixed length of 7 makes the positions right. A line without "]" or
// too short to hold both numbers is rejected (false); the line is never read out of bounds.
[[nodiscard]] bool ParseMappingLine(std::string_view line, uint8_t& from, uint8_t& to);

// Reads the whole mapping list, in list order, into a mapping. Empty lines are skipped (a text
// control may hand over a trailing one); any other line that ParseMappingLine rejects, or more than
// kMaxMappingPairs lines, fails the whole list with InvalidData and leaves `mapping` empty: a
// mapping that silently dropped a line would rewrite a library differently from what the list says.
Status ParseMappingLines(std::span<const std::string> lines, ColourMapping& mapping);

// The mapping as a 256-entry table: entry v is what a pixel of value v becomes (v itself when no
// pair names it). Built from the pairs in list order, each entry set only by its first pair.
using MappingTable = std::array<uint8_t, 256>;
MappingTable BuildMappingTable(const ColourMapping& mapping);
// True when the table changes no value (an empty mapping, or only pairs like 5 → 5).
bool IsIdentity(const MappingTable& table);

// Applies a mapping to every pixel of a picture (the preview of what a rewrite makes of an image);
// the palette and the rows' padding stay as they are.
void ApplyMapping(const MappingTable& table, Bitmap8& picture);
void ApplyMapping(const ColourMapping& mapping, Bitmap8& picture);

}  // namespace vorl
