#include "library/library_walk.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "library/library_format.h"
#include "platform/little_endian.h"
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

// A file of millions of tiny records is garbage rather than a library; stop before the index
// takes gigabytes (20 bytes a slot).
constexpr int32_t kMaxRecords = 1 << 24;
// The heads of the records past the index's slots are kept in blocks of this many.
constexpr int32_t kOverflowBlock = 1 << 16;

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

std::string ShortfallText(const std::string& name, const WalkShortfall& shortfall) {
  const auto images = [](int64_t count) {
    return std::to_string(count) + (count == 1 ? " image" : " images");
  };
  const std::string after =
      ": it may have been cut short. Its images are shown as far as the file holds them.";
  if (shortfall.CutImage >= 0) {
    return "The library file " + name + " ends inside image " + std::to_string(shortfall.CutImage) +
           (shortfall.HeaderCount >= 0 ? ", and its header counts " + images(shortfall.HeaderCount)
                                       : std::string()) +
           after;
  }
  if (shortfall.HeaderCount >= 0) {
    return "The library file " + name + " holds " + images(shortfall.Found) + ", fewer than the " +
           std::to_string(shortfall.HeaderCount) + " its header counts" + after;
  }
  return {};
}

int64_t ReadHeaderImageCount(const FileStream& library) {
  uint8_t count[4] = {};
  if (library.ReadAt(kImageCountOffset, count, 4) != 4) return -1;
  return LoadLE<int32_t>(count);
}

LibraryWalk::LibraryWalk(int libraryType, int64_t fileSize, std::string path, LibraryIndex& index,
                         Progress* progress, int64_t headerCount)
    : FFileSize(fileSize),
      FPath(std::move(path)),
      FIndex(index),
      FProgress(progress),
      FPosition(LayoutOf(libraryType).LibraryHeaderSize),
      FRecordHeaderSize(LayoutOf(libraryType).RecordHeaderSize),
      FHeaderCount(headerCount) {
  if (FFileSize < 0) {
    FStatus = Status(StatusCode::ReadFailed, "Cannot read file " + FPath + ".");
  }
  FIndex.EnsureSlot(0);
  ClearSlot(FIndex, 0);
  FWanting = CountNextRecord();
}

int64_t LibraryWalk::WantedBytes() const {
  // Nothing is known before the first head: start short.
  const bool smallRecords = FFound > 1 && FAverageRecordBytes < kSmallRecordBytes;
  const int64_t want = smallRecords ? kLargeBlockBytes : kShortReadBytes;
  return std::max<int64_t>(0, std::min(want, FFileSize - FPosition));
}

bool LibraryWalk::CountNextRecord() {
  if (!FStatus || FPosition >= FFileSize) return false;
  if (FFound == kMaxRecords) {
    FStatus =
        Status(StatusCode::TooLarge, "Cannot read file " + FPath + ". It holds too many records.");
    return false;
  }
  ++FFound;
  if (FFound < FIndex.SlotCount() && FOverflowCount == 0) {
    FIndex.Offsets[static_cast<size_t>(FFound)] = FPosition;
    return true;
  }
  // Past the index's slots: the head alone, until the walk knows how many records there are.
  if (FOverflowCount == 0) {
    FOverflowFirstSlot = FFound;
    FOverflowFirstOffset = FPosition;
  }
  if (FOverflowCount % kOverflowBlock == 0) {
    FOverflow.push_back(std::make_unique<RecordHead[]>(static_cast<size_t>(kOverflowBlock)));
  }
  ++FOverflowCount;
  return true;
}

void LibraryWalk::SetHead(const RecordHead& head) {
  if (FOverflowCount > 0) {
    const int32_t at = FOverflowCount - 1;
    FOverflow[static_cast<size_t>(at / kOverflowBlock)][static_cast<size_t>(at % kOverflowBlock)] =
        head;
    return;
  }
  const auto slot = static_cast<size_t>(FFound);
  FIndex.Widths[slot] = head.Width;
  FIndex.Heights[slot] = head.Height;
  FIndex.PlacementX[slot] = head.PlacementX;
  FIndex.PlacementY[slot] = head.PlacementY;
}

void LibraryWalk::Take(const uint8_t* bytes, int64_t got) {
  if (!FWanting) return;
  if (got < 0) {
    // The record counts as found, with its head unread.
    SetHead(RecordHead());
    FStatus = Status(StatusCode::ReadFailed, "Cannot read file " + FPath + ".");
    FWanting = false;
    return;
  }
  // A file cut shorter while it is walked ends at what could be read.
  if (got < WantedBytes()) FFileSize = FPosition + got;
  const int64_t blockLength = std::min(got, FFileSize - FPosition);
  const int64_t blockStart = FPosition;
  for (;;) {
    const int64_t inBlock = FPosition - blockStart;
    // A head cut short by the end of the file keeps 0 in the bytes that are not there.
    uint8_t head[kRecordHeadBytes] = {};
    std::memcpy(head, bytes + inBlock,
                static_cast<size_t>(std::min<int64_t>(kRecordHeadBytes, blockLength - inBlock)));
    const RecordHead decoded = DecodeRecordHead(head);
    SetHead(decoded);

    if (FProgress != nullptr && FFound % 100 == 0) FProgress->Pump();
    const int64_t recordBytes =
        FRecordHeaderSize + static_cast<int64_t>(decoded.Width) * decoded.Height;
    if (FFound == 1) {
      FAverageRecordBytes = recordBytes;
    } else {
      FAverageRecordBytes += (recordBytes - FAverageRecordBytes) >> kAverageShift;
    }
    FPosition += recordBytes;
    if (!CountNextRecord()) {
      FWanting = false;
      return;
    }
    // The next head is served from these bytes when it lies whole inside them.
    if (FPosition - blockStart + kRecordHeadBytes > blockLength) return;
  }
}

Status LibraryWalk::Finish() {
  if (FWanting) Take(nullptr, -1);  // stopped before the walk's end: as a read that failed
  if (FStatus.Code() == StatusCode::TooLarge) {
    FFound = 0;  // not a library: nothing of it is indexed, and the index does not grow for it
  } else if (FOverflowCount > 0) {
    // Once, to the number found, with the empty slot after the last that stepping looks at.
    FIndex.GrowTo(FFound + 2);
    int64_t offset = FOverflowFirstOffset;
    for (int32_t i = 0; i < FOverflowCount; ++i) {
      const RecordHead& head = FOverflow[static_cast<size_t>(i / kOverflowBlock)]
                                        [static_cast<size_t>(i % kOverflowBlock)];
      const auto slot = static_cast<size_t>(FOverflowFirstSlot + i);
      FIndex.Offsets[slot] = offset;
      FIndex.Widths[slot] = head.Width;
      FIndex.Heights[slot] = head.Height;
      FIndex.PlacementX[slot] = head.PlacementX;
      FIndex.PlacementY[slot] = head.PlacementY;
      offset += FRecordHeaderSize + int64_t{head.Width} * head.Height;
    }
  }
  FOverflow.clear();
  FOverflowCount = 0;
  // No slot of an earlier library may survive past this one's last record.
  ClearSlotsFrom(FIndex, FFound + 1);
  FIndex.LastIndex = FFound - 1;
  FShortfall = WalkShortfall();
  if (FStatus) {
    FShortfall.Found = FFound;
    // The walk stepped over the last record by its stored size: past the file's end, it is cut.
    if (FFound > 0 && FPosition > FFileSize) FShortfall.CutImage = FFound - 1;
    if (FHeaderCount > FFound) FShortfall.HeaderCount = FHeaderCount;
  }
  return FStatus;
}

Status WalkLibrary(const FileStream& library, int libraryType, LibraryIndex& index,
                   Progress* progress, WalkShortfall* shortfall) {
  const int64_t headerCount = shortfall != nullptr ? ReadHeaderImageCount(library) : -1;
  LibraryWalk walk(libraryType, library.Size(), library.Path(), index, progress, headerCount);
  std::unique_ptr<uint8_t[]> block;
  while (walk.WantsBytes()) {
    if (!block) block = MakeUninitialisedBuffer<uint8_t>(kLargeBlockBytes);
    walk.Take(block.get(), library.ReadAt(walk.Position(), block.get(), walk.WantedBytes()));
  }
  const Status walked = walk.Finish();
  if (shortfall != nullptr) *shortfall = walk.Shortfall();
  return walked;
}

}  // namespace vorl
