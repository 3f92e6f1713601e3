/*
 * Builds the bytes of library headers and image records. ReadHeaderBytes loads a header that
 * SetImageCount can then patch in memory. WriteRecord sizes a per-thread buffer with
 * EncodedRecordSize, fills it through EncodeRecord and writes it in one call, reporting where the
 * record starts.
 */
#include "library/library_writer.h"

#include <cstring>

#include "platform/little_endian.h"

namespace vorl {

namespace {

// One reusable buffer per thread for assembling a record, so that each record costs one write
// and writing a large library allocates only while records keep getting bigger.
std::vector<uint8_t>& RecordBuffer() {
  thread_local std::vector<uint8_t> buffer;
  return buffer;
}

}  // namespace

Status ReadHeaderBytes(const FileStream& file, int64_t length, std::vector<uint8_t>& header) {
  // A negative length counts as 0 here instead of wrapping to a huge size.
  header.assign(static_cast<size_t>(length < 0 ? 0 : length), 0);
  const int64_t got = file.ReadAt(0, header.data(), static_cast<int64_t>(header.size()));
  if (got < 0) return Status(StatusCode::ReadFailed, "Cannot read file " + file.Path() + ".");
  if (got < length) {
    return Status(StatusCode::ReadFailed,
                  "Cannot read file " + file.Path() + ". It is shorter than its header.");
  }
  return Status::Ok();
}

void SetImageCount(std::vector<uint8_t>& header, uint32_t count) {
  // The count takes bytes 44 to 47, so a 48-byte header just holds it; a shorter header is left
  // unchanged, with no error.
  if (header.size() >= static_cast<size_t>(kImageCountOffset) + 4) {
    StoreLE<uint32_t>(header.data() + kImageCountOffset, count);
  }
}

// A 10 by 4 picture in a type-2 library takes 12 + 40 = 52 bytes; an empty picture takes the
// header alone.
size_t EncodedRecordSize(const LibraryLayout& layout, const Bitmap8& picture) {
  const size_t pixelCount = picture.Empty() ? 0
                                            : static_cast<size_t>(picture.Width()) *
                                                  static_cast<size_t>(picture.Height());
  return static_cast<size_t>(layout.RecordHeaderSize) + pixelCount;
}

// The caller must provide EncodedRecordSize bytes at to, for the same layout and picture.
void EncodeRecord(const LibraryLayout& layout, const Bitmap8& picture, int16_t placementX,
                  int16_t placementY, uint8_t* to) {
  RecordHead head;
  head.Width = static_cast<uint16_t>(picture.Width());
  head.Height = static_cast<uint16_t>(picture.Height());
  head.PlacementX = placementX;
  head.PlacementY = placementY;
  EncodeRecordHead(head, to);
  const auto headerSize = static_cast<size_t>(layout.RecordHeaderSize);
  // Clears bytes 8 to 11 of a type-2 header and nothing for type 1. The buffer is reused, so
  // without this, bytes of an earlier record could reach the file.
  std::memset(to + kRecordHeadBytes, 0, headerSize - kRecordHeadBytes);
  if (picture.Empty()) return;
  // A record keeps the bottom row first; the picture's row 0 is its top row.
  const auto rowBytes = static_cast<size_t>(picture.Width());
  to += headerSize;
  for (int row = picture.Height() - 1; row >= 0; --row, to += rowBytes) {
    std::memcpy(to, picture.ScanLine(row), rowBytes);
  }
}

Status WriteRecord(FileStream& out, int libraryType, const Bitmap8& picture, int16_t placementX,
                   int16_t placementY, int64_t& offset) {
  const LibraryLayout layout = LayoutOf(libraryType);
  std::vector<uint8_t>& buffer = RecordBuffer();
  buffer.resize(EncodedRecordSize(layout, picture));
  EncodeRecord(layout, picture, placementX, placementY, buffer.data());
  // Taken before the write moves the position, so it is the record's start; it is set even when
  // the write fails.
  offset = out.Position();
  return out.Write(buffer.data(), static_cast<int64_t>(buffer.size()));
}

}  // namespace vorl
