#pragma once

#include <cstdint>

namespace vorl {

// Byte 0 of a library file: 0x19 marks a type-2 library, anything else is type 1.
inline constexpr uint8_t kType2Mark = 0x19;
// Both the library file and the index file hold the image count at this offset.
inline constexpr int64_t kImageCountOffset = 44;
// Records larger than this on either side are shown as empty pictures.
inline constexpr int kMaxShownSide = 2048;

struct LibraryLayout {
  int Type = 1;
  int64_t LibraryHeaderSize = 1080;  // also the offset of the first record
  int64_t IndexHeaderSize = 48;
  int64_t RecordHeaderSize = 8;  // also the distance from a record's start to its pixels
};

int LibraryTypeFromMark(uint8_t byte0);
LibraryLayout LayoutOf(int libraryType);

// The first eight bytes of every image record, little-endian.
struct RecordHead {
  uint16_t Width = 0;
  uint16_t Height = 0;
  int16_t PlacementX = 0;
  int16_t PlacementY = 0;
};
inline constexpr int kRecordHeadBytes = 8;

RecordHead DecodeRecordHead(const uint8_t* bytes);              // reads kRecordHeadBytes
void EncodeRecordHead(const RecordHead& head, uint8_t* bytes);  // writes kRecordHeadBytes

}  // namespace vorl
