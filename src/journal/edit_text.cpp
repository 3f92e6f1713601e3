/*
 * Builds the display names of edits, passing image numbers through GroupedNumber.
 */
#include "journal/edit_text.h"

namespace vorl {

std::string GroupedNumber(int64_t value) {
  const std::string digits = std::to_string(value < 0 ? -value : value);
  std::string text;
  for (size_t at = 0; at < digits.size(); ++at) {
    // A comma precedes a digit when the digits left, itself included, are a multiple of three: in
    // 5099 that is index 1. The test on at keeps 123 from starting with one.
    if (at > 0 && (digits.size() - at) % 3 == 0) text += ',';
    text += digits[at];
  }
  return value < 0 ? "-" + text : text;
}

std::string PlacementEditText(bool axisX, int32_t image) {
  return std::string("Placement ") + (axisX ? "X" : "Y") + " of image " + GroupedNumber(image);
}

std::string ImportEditText(int32_t image) { return "Import into image " + GroupedNumber(image); }

std::string ColourReplaceEditText(int32_t start, int32_t end) {
  if (start == end) return "Colour Replace of image " + GroupedNumber(start);
  return "Colour Replace of images " + GroupedNumber(start) + "\u2013" + GroupedNumber(end);
}

std::string MergeEditText(const std::string& otherPath) {
  // A path without a slash is shown whole.
  const size_t slash = otherPath.rfind('/');
  return "Merge of " + (slash == std::string::npos ? otherPath : otherPath.substr(slash + 1));
}

}  // namespace vorl
