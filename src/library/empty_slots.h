#pragma once

#include <algorithm>
#include <cstddef>

#include "library/library_format.h"
#include "library/library_index.h"

namespace vorl {

// What Skip Empty Slots passes over, for every view that steps through a library (the window and
// the browser edition alike). Stepping forward treats a 1 × 1 or 4 × 1 placeholder and a picture
// with no area as empty; stepping back only the two placeholders.
inline bool EmptyGoingForward(int width, int height) {
  return (width == 1 && height == 1) || (width == 4 && height == 1) || width == 0 || height == 0;
}

inline bool EmptyGoingBackward(int width, int height) {
  return (width == 1 && height == 1) || (width == 4 && height == 1);
}

// Whether skipping passes over the slot in either direction: an empty slot by the forward test,
// on the size the record will be shown at (a side above the shown limit counts as 0).
inline bool SkippedOver(const LibraryIndex& index, int slot) {
  const auto s = static_cast<size_t>(slot);
  const int width = index.Widths[s] > kMaxShownSide ? 0 : index.Widths[s];
  const int height = index.Heights[s] > kMaxShownSide ? 0 : index.Heights[s];
  return !index.HoldsRecord(slot) || EmptyGoingForward(width, height);
}

// The nearest slot before slot that skipping empty slots stops on, or 0 when there is none: where
// Prev goes, and whether it has anywhere to go.
inline int EarlierImageSlot(const LibraryIndex& index, int slot) {
  for (int earlier = std::min(slot, index.SlotCount()) - 1; earlier >= 1; --earlier) {
    if (!SkippedOver(index, earlier)) return earlier;
  }
  return 0;
}

}  // namespace vorl
