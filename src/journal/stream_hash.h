#pragma once

#include <cstddef>
#include <cstdint>

namespace vorl {

// A fast 64-bit hash of a stream of bytes, the same however the stream is cut into pieces. It
// tells whether bytes are still the ones an edit wrote and whether a journal record came back
// whole; it is no defence against someone forging bytes on purpose.
class StreamHash {
 public:
  void Update(const void* data, size_t size);
  uint64_t Value() const;

 private:
  uint64_t FLanes[4] = {0x60EA27EEADC0B5D6ull, 0xC2B2AE3D27D4EB4Full, 0, 0x61C8864E7A143579ull};
  uint8_t FTail[32] = {};
  size_t FTailSize = 0;
  uint64_t FLength = 0;
};

}  // namespace vorl
