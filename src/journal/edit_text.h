#pragma once

#include <cstdint>
#include <string>

namespace vorl {

// The kinds of edit the journal takes back.
enum class EditKind : uint8_t { Placement = 1, Import = 2, ColourReplace = 3, Merge = 4 };

// A whole number with a comma between groups of three digits: 5099 → "5,099".
std::string GroupedNumber(int64_t value);

// The names the Edit menu and the history show after "Undo " / "Redo ":
// "Placement X of image 12", "Import into image 12", "Colour Replace of images 100–5,099" (an
// en dash between the numbers; "of image 7" for one image), "Merge of other.wil".
std::string PlacementEditText(bool axisX, int32_t image);
std::string ImportEditText(int32_t image);
std::string ColourReplaceEditText(int32_t start, int32_t end);
std::string MergeEditText(const std::string& otherPath);

}  // namespace vorl
