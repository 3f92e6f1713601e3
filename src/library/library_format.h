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

// Little-endian helpers for the files' integer fields.
inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void WriteU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void WriteU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace vorl
