#include "library/library_index.h"

#include <algorithm>

namespace vorl {

LibraryIndex::LibraryIndex()
    : Offsets(kInitialSlots, 0),
      Widths(kInitialSlots, 0),
      Heights(kInitialSlots, 0),
      PlacementX(kInitialSlots, 0),
      PlacementY(kInitialSlots, 0) {}

void LibraryIndex::Clear() {
  // Back to the initial slot count: a library that made the arrays grow leaves no stale slots
  // behind, and the usual case (no growth) only zeroes memory that is already there.
  Offsets.assign(kInitialSlots, 0);
  Widths.assign(kInitialSlots, 0);
  Heights.assign(kInitialSlots, 0);
  PlacementX.assign(kInitialSlots, 0);
  PlacementY.assign(kInitialSlots, 0);
  LastIndex = -1;
}

void LibraryIndex::GrowTo(int slotCount) {
  if (slotCount <= SlotCount()) return;
  const auto size = static_cast<size_t>(slotCount);
  Offsets.resize(size, 0);
  Widths.resize(size, 0);
  Heights.resize(size, 0);
  PlacementX.resize(size, 0);
  PlacementY.resize(size, 0);
}

void LibraryIndex::EnsureSlot(int slot) {
  if (slot < SlotCount()) return;
  size_t size = std::max<size_t>(Offsets.size(), kInitialSlots);
  while (size <= static_cast<size_t>(slot)) size *= 2;
  Offsets.resize(size, 0);
  Widths.resize(size, 0);
  Heights.resize(size, 0);
  PlacementX.resize(size, 0);
  PlacementY.resize(size, 0);
}

}  // namespace vorl
