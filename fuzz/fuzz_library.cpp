// Opens arbitrary bytes as a library file, walks it and loads a few of its records. The walk must
// find exactly the records that the heads chain through (each record starts where the one before
// it ends, the first after the header) and pump its progress after every 100th one. A loaded
// record must hold the file's bytes (0 past the end of the file, 255 for 0 when inverted), bottom
// row first, with sides above 2048 shown empty.
//
// The bytes go to one in-memory file per process (memfd), rewritten for every input and opened
// through its /proc path as the program opens a library.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "library/library_file.h"
#include "library/library_format.h"
#include "library/library_index.h"
#include "library/library_walk.h"
#include "library/record_loader.h"
#include "platform/bitmap8.h"
#include "platform/file_stream.h"
#include "platform/progress.h"

namespace {

// Records of more pixels than this (with both sides within the shown limit) are not loaded: the
// loader reads and fills every pixel, so they would only slow the run down.
constexpr int64_t kMaxLoadedPixels = int64_t{1} << 18;
// Records loaded from the front of the library, besides the last one.
constexpr int kFirstSlotsLoaded = 4;

class InputFile {
 public:
  InputFile() {
    FHandle = ::memfd_create("vorl-fuzz-library", MFD_CLOEXEC);
    if (FHandle < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    FPath = "/proc/self/fd/" + std::to_string(FHandle);
  }

  const std::string& Path() const { return FPath; }

  void Replace(const uint8_t* data, size_t size) {
    VORL_FUZZ_CHECK(::ftruncate(FHandle, 0) == 0);
    for (size_t done = 0; done < size;) {
      const ssize_t put = ::pwrite(FHandle, data + done, size - done, static_cast<off_t>(done));
      VORL_FUZZ_CHECK(put > 0);
      done += static_cast<size_t>(put);
    }
  }

 private:
  int FHandle = -1;
  std::string FPath;
};

// Counts the walk's calls, which come after every 100th record.
class CountingProgress : public vorl::Progress {
 public:
  void Pump() override { ++FPumps; }
  int Pumps() const { return FPumps; }

 private:
  int FPumps = 0;
};

uint8_t ByteAt(const uint8_t* data, size_t size, int64_t at) {
  return at >= 0 && static_cast<uint64_t>(at) < size ? data[at] : 0;
}

// Walks the heads of the bytes directly and compares every slot the scan filled.
void CheckWalk(const uint8_t* data, size_t size, const vorl::LibraryLayout& layout,
               const vorl::LibraryIndex& index) {
  const auto fileSize = static_cast<int64_t>(size);
  int64_t position = layout.LibraryHeaderSize;
  int slot = 0;
  while (position < fileSize) {
    ++slot;
    VORL_FUZZ_CHECK(slot <= index.LastIndex + 1);
    const auto s = static_cast<size_t>(slot);
    uint8_t bytes[vorl::kRecordHeadBytes];
    for (int i = 0; i < vorl::kRecordHeadBytes; ++i) bytes[i] = ByteAt(data, size, position + i);
    const vorl::RecordHead head = vorl::DecodeRecordHead(bytes);
    VORL_FUZZ_CHECK(index.Offsets[s] == position);
    VORL_FUZZ_CHECK(index.Widths[s] == head.Width && index.Heights[s] == head.Height);
    VORL_FUZZ_CHECK(index.PlacementX[s] == head.PlacementX);
    VORL_FUZZ_CHECK(index.PlacementY[s] == head.PlacementY);
    position += layout.RecordHeaderSize + int64_t{head.Width} * head.Height;
  }
  VORL_FUZZ_CHECK(index.LastIndex == slot - 1);
  VORL_FUZZ_CHECK(!index.HoldsRecord(slot + 1));
}

void CheckLoad(const uint8_t* data, size_t size, const vorl::FileStream& stream,
               const vorl::LibraryLayout& layout, vorl::LibraryIndex& index, int slot, bool invert,
               vorl::Bitmap8& picture) {
  const auto s = static_cast<size_t>(slot);
  const int width = index.Widths[s] > vorl::kMaxShownSide ? 0 : index.Widths[s];
  const int height = index.Heights[s] > vorl::kMaxShownSide ? 0 : index.Heights[s];
  if (int64_t{width} * height > kMaxLoadedPixels) return;

  // A failed read still gives a picture of the record's size (zeros past the end): the checks below
  // hold either way.
  (void)vorl::LoadRecordPicture(stream, layout.Type, index, slot, invert, picture);
  VORL_FUZZ_CHECK(index.Widths[s] == width && index.Heights[s] == height);
  if (width == 0 || height == 0) {
    VORL_FUZZ_CHECK(picture.Empty());
    return;
  }
  VORL_FUZZ_CHECK(picture.Width() == width && picture.Height() == height);
  const int64_t pixelsAt = index.Offsets[s] + layout.RecordHeaderSize;
  for (int stored = 0; stored < height; ++stored) {
    const int row = height - 1 - stored;
    for (int x = 0; x < width; ++x) {
      uint8_t expected = ByteAt(data, size, pixelsAt + int64_t{stored} * width + x);
      if (invert && expected == 0) expected = 255;
      VORL_FUZZ_CHECK(picture.Pixel(x, row) == expected);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static InputFile file;
  file.Replace(data, size);

  vorl::FileStream stream;
  int libraryType = 0;
  VORL_FUZZ_CHECK(
      vorl::OpenLibraryStream(file.Path(), vorl::FileMode::Read, stream, libraryType).IsOk());
  VORL_FUZZ_CHECK(libraryType == (size > 0 && data[0] == vorl::kType2Mark ? 2 : 1));
  const vorl::LibraryLayout layout = vorl::LayoutOf(libraryType);

  // One index for the whole run, as the window keeps one from library to library: a walk must
  // leave nothing of the library before it.
  static vorl::LibraryIndex index;
  CountingProgress progress;
  VORL_FUZZ_CHECK(vorl::WalkLibrary(stream, libraryType, index, &progress).IsOk());
  CheckWalk(data, size, layout, index);
  VORL_FUZZ_CHECK(progress.Pumps() == (index.LastIndex + 1) / 100);

  vorl::Bitmap8 picture(3, 2);  // a picture left from an earlier load
  const int records = index.LastIndex + 1;
  for (int slot = 1; slot <= records && slot <= kFirstSlotsLoaded; ++slot) {
    CheckLoad(data, size, stream, layout, index, slot, slot % 2 == 0, picture);
  }
  if (records > kFirstSlotsLoaded) {
    CheckLoad(data, size, stream, layout, index, records, false, picture);
  }
  // Slots that hold no record give an empty picture.
  for (const int empty : {0, records + 1}) {
    vorl::Bitmap8 none(2, 2);
    (void)vorl::LoadRecordPicture(stream, libraryType, index, empty, false, none);  // no record
    VORL_FUZZ_CHECK(none.Empty());
  }
  return 0;
}
