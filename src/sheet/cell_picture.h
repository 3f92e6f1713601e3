#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/library_index.h"
#include "platform/file_stream.h"
#include "platform/status.h"
#include "sheet/sheet_layout.h"

namespace vorl {

// The size a record is shown at: a side above 2048 counts as 0, as in the main window. The index
// itself is left as it is.
struct ShownSize {
  int Width = 0;
  int Height = 0;
};
ShownSize ShownRecordSize(const LibraryIndex& index, int slot);

// An empty slot, as stepping forward judges it: 1 × 1, 4 × 1, or no pixels at all.
bool IsEmptySlotSize(int width, int height);

// A record drawn at its cell's size: palette indexes as stored (no background inversion), rows
// top first, Stride bytes each (a multiple of four, so a row can be handed to a painter as is).
struct CellPicture {
  bool EmptySlot = true;  // drawn as an outlined cell, no pixels
  CellFit Fit;
  int Stride = 0;
  std::vector<uint8_t> Pixels;

  const uint8_t* Row(int y) const { return Pixels.data() + static_cast<size_t>(y) * Stride; }
  // What the picture costs in memory, for a cache's budget.
  size_t Bytes() const { return sizeof(CellPicture) + Pixels.capacity(); }
};

// Reads the record of slot and shrinks (or, with zoom, enlarges) it nearest-neighbour into out,
// fitted to a cell of cell × cell pixels. An empty slot reads nothing. Pixels beyond the end of
// a truncated file read as 0. Fails with "Cannot read file <path>." when the read fails.
Status DecodeCellPicture(const FileStream& library, int libraryType, const LibraryIndex& index,
                         int slot, int cell, int zoom, CellPicture& out);

}  // namespace vorl
