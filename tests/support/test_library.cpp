/*
 * Builds library and index files in memory from test records, numbers stored low byte first.
 * LibraryBytes and RecordOffsets each spell out the header lengths (1084 or 1080) and record heads
 * (12 or 8 bytes); they must change together, because IndexBytes stores what RecordOffsets works
 * out.
 */
#include "support/test_library.h"

namespace vorl::test {

namespace {

// Overwrites four bytes that must already exist: 0x1234 becomes 34 12 00 00.
void PutU32(Bytes& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void AppendU16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

Bytes Header(int type, size_t length, uint32_t count) {
  Bytes header(length);
  for (size_t i = 0; i < length; ++i) header[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
  // The type byte and the count replace parts of the pattern, so they are written after it.
  header[0] = type == 2 ? 0x19 : 0x18;
  PutU32(header, 44, count);
  return header;
}

}  // namespace

TestRecord PatternRecord(uint16_t width, uint16_t height, uint8_t seed, int16_t x, int16_t y) {
  TestRecord record{width, height, x, y, {}, {0, 0, 0, 0}};
  record.Pixels.resize(static_cast<size_t>(width) * height);
  for (size_t k = 0; k < record.Pixels.size(); ++k) {
    record.Pixels[k] = static_cast<uint8_t>((seed + k) & 0xFF);
  }
  return record;
}

Bytes LibraryBytes(int type, const std::vector<TestRecord>& records, uint32_t count) {
  // A count of 0xFFFFFFFF stands for the real number of records; another value is stored as given,
  // even when it disagrees with them.
  Bytes out = Header(type, type == 2 ? 1084 : 1080,
                     count == 0xFFFFFFFF ? static_cast<uint32_t>(records.size()) : count);
  for (const TestRecord& r : records) {
    AppendU16(out, r.Width);
    AppendU16(out, r.Height);
    // The cast keeps the bits of a negative position: -4 is stored as FC FF.
    AppendU16(out, static_cast<uint16_t>(r.X));
    AppendU16(out, static_cast<uint16_t>(r.Y));
    if (type == 2) out.insert(out.end(), r.Reserved, r.Reserved + 4);
    out.insert(out.end(), r.Pixels.begin(), r.Pixels.end());
  }
  return out;
}

std::vector<int64_t> RecordOffsets(int type, const std::vector<TestRecord>& records) {
  std::vector<int64_t> offsets;
  int64_t at = type == 2 ? 1084 : 1080;
  for (const TestRecord& r : records) {
    offsets.push_back(at);
    // The step uses the pixels actually held, as LibraryBytes does, not Width × Height. In type 2,
    // a first record of 3 × 2 puts the second at 1084 + 12 + 6 = 1102.
    at += (type == 2 ? 12 : 8) + static_cast<int64_t>(r.Pixels.size());
  }
  return offsets;
}

Bytes IndexBytes(int type, const std::vector<TestRecord>& records, uint32_t count) {
  Bytes out = Header(type, type == 2 ? 52 : 48,
                     count == 0xFFFFFFFF ? static_cast<uint32_t>(records.size()) : count);
  for (int64_t offset : RecordOffsets(type, records)) {
    const size_t at = out.size();
    out.resize(at + 4);
    PutU32(out, at, static_cast<uint32_t>(offset));
  }
  return out;
}

std::string WriteTestLibrary(const std::string& path, int type,
                             const std::vector<TestRecord>& records) {
  WriteFileBytes(path, LibraryBytes(type, records));
  return path;
}

}  // namespace vorl::test
