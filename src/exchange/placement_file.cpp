/*
 * Formats a pair of coordinates as two lines of decimal text and parses such text back, with the
 * file functions adding only the reading or writing of the whole file around that.
 */
#include "exchange/placement_file.h"

#include "platform/file_stream.h"
#include "platform/integer_text.h"

namespace vorl {

std::string PlacementText(int16_t x, int16_t y) {
  std::string text = std::to_string(x);
  text += "\r\n";
  text += std::to_string(y);
  return text;
}

Status WritePlacementFile(const std::string& path, int16_t x, int16_t y) {
  const std::string text = PlacementText(x, y);
  return WriteWholeFile(path, text.data(), static_cast<int64_t>(text.size()));
}

PlacementRead ParsePlacementText(std::string_view text) {
  PlacementRead result;
  const size_t cr = text.find('\r');
  const std::string_view xText =
      cr == std::string_view::npos ? std::string_view() : text.substr(0, cr);
  int32_t value = 0;
  if (!ParseInteger(xText, value)) return result;
  result.XValid = true;
  // Out of range numbers wrap instead of failing: "70000" is stored as 4464.
  result.X = LowWord(value);

  // The character after the CR (the LF of a file we wrote) is skipped without a look.
  const size_t yAt = cr + 2;
  // substr throws when its start lies past the end, so a text that stops at the CR gives an empty
  // Y text instead. In "-12\r\n7" the CR is at 3 and Y starts at 5.
  const std::string_view yText = yAt < text.size() ? text.substr(yAt) : std::string_view();
  if (!ParseInteger(yText, value)) return result;
  result.YValid = true;
  result.Y = LowWord(value);
  return result;
}

PlacementRead ReadPlacementFile(const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes, kMaxPlacementFileBytes)) return {};
  return ParsePlacementText(bytes);
}

}  // namespace vorl
