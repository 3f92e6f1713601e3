#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorl {

// The in-memory index of an open library: image k lives in slot k + 1, slot 0 is never filled and
// reads as zero. Offsets[s] != 0 tells that slot s holds a record (no record starts at offset 0).
// The arrays start with 65536 slots and grow when a library holds more records, so every record
// of a file is reachable; slots past the end read as empty.
class LibraryIndex {
 public:
  static constexpr int kInitialSlots = 65536;

  LibraryIndex();

  // Empties every slot (keeping the capacity) and sets LastIndex to -1.
  void Clear();

  // Makes sure slot s exists (growing all arrays together).
  void EnsureSlot(int slot);
  // Makes the arrays hold slotCount slots when they hold fewer, and no more: for a walk that knows
  // how many records it found.
  void GrowTo(int slotCount);

  int SlotCount() const { return static_cast<int>(Offsets.size()); }
  bool HoldsRecord(int slot) const {
    return slot > 0 && slot < SlotCount() && Offsets[static_cast<size_t>(slot)] != 0;
  }

  std::vector<int64_t> Offsets;
  std::vector<int32_t> Widths;
  std::vector<int32_t> Heights;
  std::vector<int16_t> PlacementX;
  std::vector<int16_t> PlacementY;
  int32_t LastIndex = -1;  // number of records minus 1
};

}  // namespace vorl
