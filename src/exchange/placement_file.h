#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace vorl {

// A placement file holds placement X as decimal text, CR LF, placement Y as decimal text, and
// nothing else (no line break after Y). It travels beside every bitmap that leaves a library.

// The exact bytes of a placement file (X -12, Y 7 → "-12\r\n7").
std::string PlacementText(int16_t x, int16_t y);

// Creates (or replaces) the placement file at path. Fails with the file stream's
// "Cannot create file <path>. <reason>" or a write failure naming the file; a file whose writing
// or closing failed is removed.
Status WritePlacementFile(const std::string& path, int16_t x, int16_t y);

// The result of reading a placement file. X is converted first: XValid tells that it converted
// even when Y then did not (an importer keeps such an X in its index). Y is looked at only after a
// valid X.
struct PlacementRead {
  bool XValid = false;
  bool YValid = false;
  int16_t X = 0;
  int16_t Y = 0;

  bool Valid() const { return XValid && YValid; }
};

// Parses placement file bytes: the first CR splits them; the X text is everything before it (empty
// when there is no CR); the character right after the CR is skipped unchecked and the Y text is the
// rest. Each text goes through the program's integer conversion (ParseInteger) and keeps its low
// 16 bits. A trailing line break after Y makes Y invalid.
PlacementRead ParsePlacementText(std::string_view text);

// A placement file is a few bytes; anything larger is not one and reads as invalid.
inline constexpr int64_t kMaxPlacementFileBytes = 4096;

// Reads and parses the placement file at path. A file that is missing, unreadable or larger than
// kMaxPlacementFileBytes gives an invalid result (neither X nor Y valid); nothing is reported.
PlacementRead ReadPlacementFile(const std::string& path);

}  // namespace vorl
