/*
 * Turns a stored record into a small picture ready to draw in a sheet cell. DecodeCellPicture
 * takes the shown size, settles whether the slot is empty, fits the size to the cell, then samples
 * the record's pixels nearest-neighbour. Small records are read at once and large ones a row at a
 * time, both through one buffer per thread.
 */
#include "sheet/cell_picture.h"

#include <cstring>

#include "library/library_format.h"

namespace vorl {

namespace {

// Above this many pixel bytes a record is read row by row, and only the rows the cell shows: a
// 2048 × 2048 record in a 64-pixel cell then costs 64 small reads instead of 4 MB.
constexpr size_t kWholeReadBytes = size_t{256} * 1024;

// Kept between calls to spare an allocation per picture; being thread-local, it is not shared by
// decodes on different threads.
std::vector<uint8_t>& ScratchBuffer() {
  thread_local std::vector<uint8_t> buffer;
  return buffer;
}

// The source index that drawn pixel i (of drawn pixels in all) takes, from the middle of its span.
int SourceOf(int i, int drawn, int source) {
  // Shrinking 2048 to 64 takes 16 for pixel 0 (1 * 2048 / 128) and 2032 for pixel 63, so the
  // result stays below source. The 64-bit product cannot overflow.
  return static_cast<int>((int64_t{2} * i + 1) * source / (int64_t{2} * drawn));
}

}  // namespace

ShownSize ShownRecordSize(const LibraryIndex& index, int slot) {
  if (!index.HoldsRecord(slot)) return {};
  const auto s = static_cast<size_t>(slot);
  // An oversized side becomes 0, which IsEmptySlotSize then counts as an empty slot.
  const int width = index.Widths[s] > kMaxShownSide ? 0 : index.Widths[s];
  const int height = index.Heights[s] > kMaxShownSide ? 0 : index.Heights[s];
  return {width, height};
}

bool IsEmptySlotSize(int width, int height) {
  return (width == 1 && height == 1) || (width == 4 && height == 1) || width <= 0 || height <= 0;
}

Status DecodeCellPicture(const FileStream& library, int libraryType, const LibraryIndex& index,
                         int slot, int cell, int zoom, CellPicture& out) {
  const ShownSize size = ShownRecordSize(index, slot);
  out.EmptySlot = !index.HoldsRecord(slot) || IsEmptySlotSize(size.Width, size.Height);
  out.Fit = out.EmptySlot ? CellFit{} : FitToCell(size.Width, size.Height, cell, zoom);
  // Rounds up to a multiple of four: 61 becomes 64, and 64 stays 64.
  out.Stride = (out.Fit.Width + 3) & ~3;
  out.Pixels.assign(static_cast<size_t>(out.Stride) * static_cast<size_t>(out.Fit.Height), 0);
  if (out.EmptySlot) return Status::Ok();

  const int width = size.Width;
  const int height = size.Height;
  const size_t rowBytes = static_cast<size_t>(width);
  const size_t count = rowBytes * static_cast<size_t>(height);
  const int64_t pixelsAt =
      index.Offsets[static_cast<size_t>(slot)] + LayoutOf(libraryType).RecordHeaderSize;
  auto readFailure = [&] {
    return Status(StatusCode::ReadFailed, "Cannot read file " + library.Path() + ".");
  };

  // The column choice is the same for every row, so it is worked out once.
  std::vector<int> columns(static_cast<size_t>(out.Fit.Width));
  for (int x = 0; x < out.Fit.Width; ++x)
    columns[static_cast<size_t>(x)] = SourceOf(x, out.Fit.Width, width);

  std::vector<uint8_t>& scratch = ScratchBuffer();
  const bool whole = count <= kWholeReadBytes;
  if (scratch.size() < (whole ? count : rowBytes)) scratch.resize(whole ? count : rowBytes);
  if (whole) {
    int64_t got = library.ReadAt(pixelsAt, scratch.data(), static_cast<int64_t>(count));
    if (got < 0) return readFailure();
    // The buffer still holds bytes of earlier records, so whatever a short read left unfilled must
    // be cleared.
    std::memset(scratch.data() + got, 0, count - static_cast<size_t>(got));
  }
  for (int y = 0; y < out.Fit.Height; ++y) {
    // The record holds the bottom row first.
    const int storedRow = height - 1 - SourceOf(y, out.Fit.Height, height);
    const uint8_t* from = nullptr;
    if (whole) {
      from = scratch.data() + static_cast<size_t>(storedRow) * rowBytes;
    } else {
      // Seeks straight to the one stored row needed; rows lie width bytes apart with no padding.
      const int64_t got = library.ReadAt(pixelsAt + int64_t{storedRow} * width, scratch.data(),
                                         static_cast<int64_t>(rowBytes));
      if (got < 0) return readFailure();
      std::memset(scratch.data() + got, 0, rowBytes - static_cast<size_t>(got));
      from = scratch.data();
    }
    uint8_t* to = out.Pixels.data() + static_cast<size_t>(y) * out.Stride;
    for (int x = 0; x < out.Fit.Width; ++x) to[x] = from[columns[static_cast<size_t>(x)]];
  }
  return Status::Ok();
}

}  // namespace vorl
