#include "library/library_walk.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "library/library_format.h"
#include "platform/uninitialised_buffer.h"

namespace vorl {

namespace {

// Heads are taken from a block read at a head; the next head is served from the block when it
// lies inside it, otherwise a new block is read starting at that head. How much to read depends on
// the records seen so far: while they are small, a large block serves hundreds of heads with one
// system call (the cost is then copying the file, as a plain sequential read would); once they
// are large, a short read takes the head (and a few tiny records behind it, such as empty slots)
// and the pixels are stepped over unread. Around kSmallRecordBytes both cost about the same on
// common hardware (one system call against copying a few kilobytes), so the switch point need not
// be exact.
constexpr int64_t kLargeBlockBytes = int64_t{256} * 1024;
constexpr int64_t kShortReadBytes = 64;
constexpr int64_t kSmallRecordBytes = int64_t{8} * 1024;
constexpr int kAverageShift = 3;  // the running average weighs each new record 1/8

// A file of millions of tiny records is garbage rather than a library; stop growing the index
// before it takes gigabytes (20 bytes a slot).
constexpr int32_t kMaxRecords = 1 << 24;

void ClearSlot(LibraryIndex& index, size_t slot) {
  index.Offsets[slot] = 0;
  index.Widths[slot] = 0;
  index.Heights[slot] = 0;
  index.PlacementX[slot] = 0;
  index.PlacementY[slot] = 0;
}

// Empties every slot from firstSlot on and gives back the growth an earlier, larger library
// needed. The walk writes all fields of the slots before it, so clearing the whole index first
// would only sweep the caches once more before the walk.
void ClearSlotsFrom(LibraryIndex& index, int firstSlot) {
  const auto initial = static_cast<size_t>(LibraryIndex::kInitialSlots);
  if (index.Offsets.size() > initial && firstSlot <= LibraryIndex::kInitialSlots) {
    index.Offsets.resize(initial);
    index.Widths.resize(initial);
    index.Heights.resize(initial);
    index.PlacementX.resize(initial);
    index.PlacementY.resize(initial);
  }
  const auto from = static_cast<std::ptrdiff_t>(std::min(firstSlot, index.SlotCount()));
  std::fill(index.Offsets.begin() + from, index.Offsets.end(), 0);
  std::fill(index.Widths.begin() + from, index.Widths.end(), 0);
  std::fill(index.Heights.begin() + from, index.Heights.end(), 0);
  std::fill(index.PlacementX.begin() + from, index.PlacementX.end(), 0);
  std::fill(index.PlacementY.begin() + from, index.PlacementY.end(), 0);
}

}  // namespace

Status WalkLibrary(const FileStream& library, int libraryType, LibraryIndex& index,
                   Progress* progress) {
  const LibraryLayout layout = LayoutOf(libraryType);
  int64_t fileSize = library.Size();
  int32_t found = 0;
  Status status;
  if (fileSize < 0) {
    status = Status(StatusCode::ReadFailed, "Cannot read file " + library.Path() + ".");
  }
  index.EnsureSlot(0);
  ClearSlot(index, 0);

  std::unique_ptr<uint8_t[]> block;
  int64_t blockStart = 0;
  int64_t blockLength = 0;
  int64_t averageRecordBytes = 0;  // running average of record lengths
  int64_t position = layout.LibraryHeaderSize;
  while (status && position < fileSize) {
    if (found == kMaxRecords) {
      status = Status(StatusCode::TooLarge,
                      "Cannot read file " + library.Path() + ". It holds too many records.");
      break;
    }
    ++found;
    index.EnsureSlot(found);
    const auto slot = static_cast<size_t>(found);
    index.Offsets[slot] = position;

    int64_t inBlock = position - blockStart;
    if (inBlock < 0 || inBlock + kRecordHeadBytes > blockLength) {
      if (!block) block = MakeUninitialisedBuffer<uint8_t>(kLargeBlockBytes);
      // Nothing is known before the first head: start short.
      const bool smallRecords = found > 1 && averageRecordBytes < kSmallRecordBytes;
      const int64_t want = smallRecords ? kLargeBlockBytes : kShortReadBytes;
      const int64_t asked = std::min(want, fileSize - position);
      const int64_t got = library.ReadAt(position, block.get(), asked);
      if (got < 0) {
        // The record counts as found, with its head unread.
        ClearSlot(index, slot);
        index.Offsets[slot] = position;
        status = Status(StatusCode::ReadFailed, "Cannot read file " + library.Path() + ".");
        break;
      }
      // A file cut shorter while it is walked ends at what could be read.
      if (got < asked) fileSize = position + got;
      blockStart = position;
      blockLength = got;
      inBlock = 0;
    }
    // A head cut short by the end of the file keeps 0 in the bytes that are not there.
    uint8_t bytes[kRecordHeadBytes] = {};
    std::memcpy(bytes, block.get() + inBlock,
                static_cast<size_t>(std::min<int64_t>(kRecordHeadBytes, blockLength - inBlock)));
    const RecordHead head = DecodeRecordHead(bytes);
    index.Widths[slot] = head.Width;
    index.Heights[slot] = head.Height;
    index.PlacementX[slot] = head.PlacementX;
    index.PlacementY[slot] = head.PlacementY;

    if (progress != nullptr && found % 100 == 0) progress->Pump();
    const int64_t recordBytes =
        layout.RecordHeaderSize + static_cast<int64_t>(head.Width) * head.Height;
    if (found == 1) {
      averageRecordBytes = recordBytes;
    } else {
      averageRecordBytes += (recordBytes - averageRecordBytes) >> kAverageShift;
    }
    position += recordBytes;
  }
  // No slot of an earlier library may survive past this one's last record.
  ClearSlotsFrom(index, found + 1);
  index.LastIndex = found - 1;
  return status;
}

}  // namespace vorl
