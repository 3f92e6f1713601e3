/*
 * Turns a stored record into a picture. LoadRecordPicture settles the slot, zeroes oversized sides
 * in the index and hands offset and size to LoadRecordPixels, which reads the pixels into a
 * per-thread buffer and copies them out row by row. A short read still counts as success; only a
 * negative count from the stream makes the result false.
 */
#include "library/record_loader.h"

#include <cstring>
#include <vector>

#include "library/library_format.h"

namespace vorl {

namespace {

// Reused between loads: stepping through a library loads thousands of records a second.
std::vector<uint8_t>& ScratchBuffer() {
  // One buffer per thread, so loads on different threads never write into each other's bytes.
  thread_local std::vector<uint8_t> buffer;
  return buffer;
}

}  // namespace

bool LoadRecordPicture(const FileStream& library, int libraryType, LibraryIndex& index, int slot,
                       bool invert, Bitmap8& picture) {
  if (!index.HoldsRecord(slot)) {
    picture.SetSize(0, 0);
    return true;
  }
  const auto s = static_cast<size_t>(slot);
  if (index.Widths[s] > kMaxShownSide) index.Widths[s] = 0;
  if (index.Heights[s] > kMaxShownSide) index.Heights[s] = 0;
  return LoadRecordPixels(library, libraryType, index.Offsets[s], index.Widths[s], index.Heights[s],
                          invert, picture);
}

bool LoadRecordPixels(const FileStream& library, int libraryType, int64_t offset, int width,
                      int height, bool invert, Bitmap8& picture) {
  if (width > kMaxShownSide) width = 0;
  if (height > kMaxShownSide) height = 0;
  picture.SetSize(width, height);
  if (width <= 0 || height <= 0) return true;

  const size_t rowBytes = static_cast<size_t>(width);
  const size_t count = rowBytes * static_cast<size_t>(height);
  std::vector<uint8_t>& scratch = ScratchBuffer();
  // The buffer only grows, so it may still hold an earlier record's pixels; the memset below
  // clears what this read did not fill.
  if (scratch.size() < count) scratch.resize(count);
  const int64_t pixelsAt = offset + LayoutOf(libraryType).RecordHeaderSize;
  int64_t got = library.ReadAt(pixelsAt, scratch.data(), static_cast<int64_t>(count));
  const bool read = got >= 0;
  if (!read) got = 0;
  // Pixels past the end of a truncated file stay 0.
  std::memset(scratch.data() + got, 0, count - static_cast<size_t>(got));

  // The record holds the bottom row first; ScanLine(0) is the top row.
  const uint8_t* from = scratch.data();
  // With a height of 3, the stored rows go to ScanLine(2), ScanLine(1) and ScanLine(0) in turn.
  for (int row = height - 1; row >= 0; --row, from += rowBytes) {
    uint8_t* to = picture.ScanLine(row);
    if (invert) {
      for (size_t x = 0; x < rowBytes; ++x) to[x] = from[x] == 0 ? 255 : from[x];
    } else {
      std::memcpy(to, from, rowBytes);
    }
  }
  return read;
}

}  // namespace vorl
