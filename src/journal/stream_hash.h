#pragma once

#include <cstddef>
#include <cstdint>

// The state is kept inside the object (no allocation per hash), which needs the state's layout.
#ifndef XXH_STATIC_LINKING_ONLY
#define XXH_STATIC_LINKING_ONLY
#endif
#include <xxhash.h>

namespace vorl {

// XXH3 (64 bits, seed 0, the xxHash library's) of a stream of bytes, the same however the stream
// is cut into pieces, and the same as HashOnce of the bytes in one piece. It tells whether bytes
// are still the ones an edit wrote and whether a journal record came back whole; it is no defence
// against someone forging bytes on purpose.
class StreamHash {
 public:
  StreamHash();
  void Update(const void* data, size_t size);
  uint64_t Value() const;

 private:
  XXH3_state_t FState;
};

// XXH3 of bytes in one piece (a sector): the same value as StreamHash, without its state.
uint64_t HashOnce(const void* data, size_t size);

}  // namespace vorl
