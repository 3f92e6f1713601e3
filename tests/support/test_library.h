#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vorl::test {

// One image record as stored: W × H pixel bytes, bottom row first. Width/Height are the stored
// values, which may disagree with pixels.size() to make truncated or odd records.
struct TestRecord {
  uint16_t Width = 0;
  uint16_t Height = 0;
  int16_t X = 0;
  int16_t Y = 0;
  Bytes Pixels;                        // written as given
  uint8_t Reserved[4] = {0, 0, 0, 0};  // type 2 only
};

// A record W × H whose pixel k holds (seed + k) mod 256.
TestRecord PatternRecord(uint16_t width, uint16_t height, uint8_t seed = 1, int16_t x = 0,
                         int16_t y = 0);

// The bytes of a library file: a header (byte 0 = 0x19 for type 2; bytes 1.. a recognisable
// pattern; count at 44) followed by the records. Written independently of the program's own
// writer so that tests check it against a second opinion.
Bytes LibraryBytes(int type, const std::vector<TestRecord>& records, uint32_t count = 0xFFFFFFFF);

// The bytes of the matching index file (header pattern, count at 44, one offset per record).
Bytes IndexBytes(int type, const std::vector<TestRecord>& records, uint32_t count = 0xFFFFFFFF);

// Offsets of each record in LibraryBytes(type, records).
std::vector<int64_t> RecordOffsets(int type, const std::vector<TestRecord>& records);

// Writes LibraryBytes to path and returns path.
std::string WriteTestLibrary(const std::string& path, int type,
                             const std::vector<TestRecord>& records);

}  // namespace vorl::test
