#include "library/library_writer.h"

#include <cstring>

namespace vorl {

namespace {

// One reusable buffer per thread for assembling a record, so that each record costs one write
// and building a large library allocates only while records keep getting bigger.
std::vector<uint8_t>& RecordBuffer() {
  thread_local std::vector<uint8_t> buffer;
  return buffer;
}

}  // namespace

Status ReadHeaderBytes(const FileStream& file, int64_t length, std::vector<uint8_t>& header) {
  header.assign(static_cast<size_t>(length < 0 ? 0 : length), 0);
  const int64_t got = file.ReadAt(0, header.data(), static_cast<int64_t>(header.size()));
  if (got < 0) return Status(StatusCode::ReadFailed, "Cannot read file " + file.Path() + ".");
  if (got < length) {
    return Status(StatusCode::ReadFailed,
                  "Cannot read file " + file.Path() + ". It is shorter than its header.");
  }
  return Status::Ok();
}

Status WriteHeaderCopy(FileStream& out, std::vector<uint8_t> header, uint32_t count) {
  if (header.size() >= static_cast<size_t>(kImageCountOffset) + 4) {
    WriteU32(header.data() + kImageCountOffset, count);
  }
  return out.Write(header.data(), static_cast<int64_t>(header.size()));
}

Status WriteRawRecord(FileStream& out, int libraryType, const RecordHead& head,
                      const uint8_t* pixels, size_t pixelCount, int64_t& offset) {
  const size_t headerSize = static_cast<size_t>(LayoutOf(libraryType).RecordHeaderSize);
  std::vector<uint8_t>& buffer = RecordBuffer();
  buffer.resize(headerSize + pixelCount);
  EncodeRecordHead(head, buffer.data());
  std::memset(buffer.data() + kRecordHeadBytes, 0, headerSize - kRecordHeadBytes);
  if (pixelCount > 0) std::memcpy(buffer.data() + headerSize, pixels, pixelCount);
  offset = out.Position();
  return out.Write(buffer.data(), static_cast<int64_t>(buffer.size()));
}

Status WriteRecord(FileStream& out, int libraryType, const Bitmap8& picture, int16_t placementX,
                   int16_t placementY, int64_t& offset) {
  const int width = picture.Width();
  const int height = picture.Height();
  RecordHead head;
  head.Width = static_cast<uint16_t>(width);
  head.Height = static_cast<uint16_t>(height);
  head.PlacementX = placementX;
  head.PlacementY = placementY;

  const size_t headerSize = static_cast<size_t>(LayoutOf(libraryType).RecordHeaderSize);
  const size_t rowBytes = static_cast<size_t>(width);
  const size_t pixelCount = picture.Empty() ? 0 : rowBytes * static_cast<size_t>(height);
  std::vector<uint8_t>& buffer = RecordBuffer();
  buffer.resize(headerSize + pixelCount);
  EncodeRecordHead(head, buffer.data());
  std::memset(buffer.data() + kRecordHeadBytes, 0, headerSize - kRecordHeadBytes);
  // A record keeps the bottom row first; the picture's row 0 is its top row.
  uint8_t* to = buffer.data() + headerSize;
  for (int row = pixelCount > 0 ? height - 1 : -1; row >= 0; --row, to += rowBytes) {
    std::memcpy(to, picture.ScanLine(row), rowBytes);
  }
  offset = out.Position();
  return out.Write(buffer.data(), static_cast<int64_t>(buffer.size()));
}

}  // namespace vorl
