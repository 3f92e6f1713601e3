/*
 * Holds the header sizes of both library types and converts a record head between its eight bytes
 * and RecordHead. Decoder and encoder share the offsets 0, 2, 4 and 6, so they must change
 * together.
 */
#include "library/library_format.h"

#include "platform/little_endian.h"

namespace vorl {

int LibraryTypeFromMark(uint8_t byte0) { return byte0 == kType2Mark ? 2 : 1; }

LibraryLayout LayoutOf(int libraryType) {
  if (libraryType == 2) return LibraryLayout{2, 1084, 52, 12};
  return LibraryLayout{1, 1080, 48, 8};
}

RecordHead DecodeRecordHead(const uint8_t* bytes) {
  RecordHead head;
  head.Width = LoadLE<uint16_t>(bytes);
  head.Height = LoadLE<uint16_t>(bytes + 2);
  // Read unsigned, then reinterpreted as signed: the bytes FF FF give -1.
  head.PlacementX = static_cast<int16_t>(LoadLE<uint16_t>(bytes + 4));
  head.PlacementY = static_cast<int16_t>(LoadLE<uint16_t>(bytes + 6));
  return head;
}

void EncodeRecordHead(const RecordHead& head, uint8_t* bytes) {
  StoreLE<uint16_t>(bytes, head.Width);
  StoreLE<uint16_t>(bytes + 2, head.Height);
  StoreLE<uint16_t>(bytes + 4, static_cast<uint16_t>(head.PlacementX));
  StoreLE<uint16_t>(bytes + 6, static_cast<uint16_t>(head.PlacementY));
}

}  // namespace vorl
