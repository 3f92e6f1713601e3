#include "platform/byte_table.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VORL_BYTE_TABLE_VBMI 1
#endif

namespace vorl {

namespace {

bool TranslatePlain(const std::array<uint8_t, 256>& table, const uint8_t* in, uint8_t* out,
                    size_t size) {
  uint64_t changed = 0;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t before = 0;
    std::memcpy(&before, in + i, 8);
    uint64_t after = 0;
    for (int b = 0; b < 8; ++b) after |= uint64_t{table[(before >> (8 * b)) & 0xFF]} << (8 * b);
    changed |= before ^ after;
    std::memcpy(out + i, &after, 8);
  }
  for (; i < size; ++i) {
    const uint8_t value = in[i];
    changed |= static_cast<uint64_t>(value ^ table[value]);
    out[i] = table[value];
  }
  return changed != 0;
}

#if defined(VORL_BYTE_TABLE_VBMI)
// Two two-source permutes look a byte up in each half of the table (bits 0–6 of it), and its top
// bit picks the half.
__attribute__((target("avx512f,avx512bw,avx512vbmi,bmi2"))) bool TranslateVbmi(
    const std::array<uint8_t, 256>& table, const uint8_t* in, uint8_t* out, size_t size) {
  const __m512i t0 = _mm512_loadu_si512(table.data());
  const __m512i t1 = _mm512_loadu_si512(table.data() + 64);
  const __m512i t2 = _mm512_loadu_si512(table.data() + 128);
  const __m512i t3 = _mm512_loadu_si512(table.data() + 192);
  __mmask64 changed = 0;
  size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    const __m512i x = _mm512_loadu_si512(in + i);
    const __m512i low = _mm512_permutex2var_epi8(t0, x, t1);
    const __m512i high = _mm512_permutex2var_epi8(t2, x, t3);
    const __m512i y = _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
    changed |= _mm512_cmpneq_epi8_mask(x, y);
    _mm512_storeu_si512(out + i, y);
  }
  if (i < size) {  // the last bytes, the lanes beyond them masked off
    const __mmask64 rest = _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(size - i));
    const __m512i x = _mm512_maskz_loadu_epi8(rest, in + i);
    const __m512i low = _mm512_permutex2var_epi8(t0, x, t1);
    const __m512i high = _mm512_permutex2var_epi8(t2, x, t3);
    const __m512i y = _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
    changed |= _mm512_mask_cmpneq_epi8_mask(rest, x, y);
    _mm512_mask_storeu_epi8(out + i, rest, y);
  }
  return changed != 0;
}

#endif

}  // namespace

bool WideByteLoops() {
#if defined(VORL_BYTE_TABLE_VBMI)
  static const bool wide =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
      std::getenv("VORL_NARROW_VECTORS") == nullptr;
  return wide;
#else
  return false;
#endif
}

bool TranslateBytes(const std::array<uint8_t, 256>& table, const uint8_t* in, uint8_t* out,
                    size_t size) {
#if defined(VORL_BYTE_TABLE_VBMI)
  if (WideByteLoops()) return TranslateVbmi(table, in, out, size);
#endif
  return TranslatePlain(table, in, out, size);
}

}  // namespace vorl
