#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorl {

// Bytes translated through a 256-entry table: out[i] = table[in[i]] (`in` and `out` may be the
// same). Where the processor has 64-byte byte permutes (AVX-512 VBMI) sixty-four bytes go at a
// time, else eight with one load and one store. Returns whether any byte changed (out != in).
bool TranslateBytes(const std::array<uint8_t, 256>& table, const uint8_t* in, uint8_t* out,
                    size_t size);

// Whether loops over bytes may take their 64-at-a-time path: the processor has AVX-512 with byte
// permutes, compress and expand (VBMI, VBMI2, BW) and BMI2, and VORL_NARROW_VECTORS is not set in
// the environment (the tests set it to run the narrower paths on such a processor too).
bool WideByteLoops();

}  // namespace vorl
