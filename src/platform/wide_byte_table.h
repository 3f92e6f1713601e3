#pragma once

// A 256-entry byte table held in four AVX-512 registers and looked up 64 bytes at a time, for the
// byte loops that take their wide path where WideByteLoops() says so (byte_table, and the undo
// journal's translated stretches). Defined where the compiler can target AVX-512 (VORL_WIDE_BYTES).

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <cstdint>

#define VORL_WIDE_BYTES 1
#define VORL_WIDE_BYTES_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,bmi2")))

namespace vorl {

struct WideTable {
  __m512i Part[4];
};

VORL_WIDE_BYTES_TARGET inline WideTable LoadWide(const uint8_t* table) {
  return {{_mm512_loadu_si512(table), _mm512_loadu_si512(table + 64),
           _mm512_loadu_si512(table + 128), _mm512_loadu_si512(table + 192)}};
}

// Two two-source permutes look each byte up in each half of the table (bits 0–6), and its top bit
// picks the half.
VORL_WIDE_BYTES_TARGET inline __m512i LookUp(const WideTable& table, __m512i bytes) {
  const __m512i low = _mm512_permutex2var_epi8(table.Part[0], bytes, table.Part[1]);
  const __m512i high = _mm512_permutex2var_epi8(table.Part[2], bytes, table.Part[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high);
}

// The lanes of a block of 64 that lie within `left` bytes.
VORL_WIDE_BYTES_TARGET inline __mmask64 Lanes(size_t left) {
  return left >= 64 ? ~uint64_t{0} : _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(left));
}

}  // namespace vorl

#endif
