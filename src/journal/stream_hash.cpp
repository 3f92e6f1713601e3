#include "journal/stream_hash.h"

// On x86 the library also exports entry points that pick the widest vector unit of the processor
// at run time (AVX2 where there is one); the plain ones are built for SSE2 only and hash a 512-byte
// sector about half as fast. Every path gives the same value.
#if defined(__x86_64__) || defined(__i386__)
#define XXH_DISPATCH_DISABLE_REPLACE
#include <xxh_x86dispatch.h>
#define VORL_XXH3_ONCE XXH3_64bits_dispatch
#define VORL_XXH3_UPDATE XXH3_64bits_update_dispatch
#else
#define VORL_XXH3_ONCE XXH3_64bits
#define VORL_XXH3_UPDATE XXH3_64bits_update
#endif

namespace vorl {

StreamHash::StreamHash() { XXH3_64bits_reset(&FState); }

void StreamHash::Update(const void* data, size_t size) {
  if (size > 0) VORL_XXH3_UPDATE(&FState, data, size);
}

uint64_t StreamHash::Value() const { return XXH3_64bits_digest(&FState); }

uint64_t HashOnce(const void* data, size_t size) { return VORL_XXH3_ONCE(data, size); }

}  // namespace vorl
