/*
 * Maps a buffer through a 256-entry table and reports whether any byte came out different.
 * TranslateBytes takes the 64-byte loop where WideByteLoops allows it, else the 8-byte one. Both
 * load a block whole before storing it, so input and output may be the same buffer.
 */
#include "platform/byte_table.h"

#include <cstdlib>
#include <cstring>

#include "platform/wide_byte_table.h"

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
    // Byte b is shifted out and its translation shifted back to the same place, so the result is
    // the same in either byte order.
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

#if defined(VORL_WIDE_BYTES)
VORL_WIDE_BYTES_TARGET bool TranslateVbmi(const std::array<uint8_t, 256>& table, const uint8_t* in,
                                          uint8_t* out, size_t size) {
  const WideTable wide = LoadWide(table.data());
  __mmask64 changed = 0;
  size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    const __m512i x = _mm512_loadu_si512(in + i);
    const __m512i y = LookUp(wide, x);
    changed |= _mm512_cmpneq_epi8_mask(x, y);
    _mm512_storeu_si512(out + i, y);
  }
  if (i < size) {  // the last bytes, the lanes beyond them masked off
    const __mmask64 rest = Lanes(size - i);
    const __m512i x = _mm512_maskz_loadu_epi8(rest, in + i);
    const __m512i y = LookUp(wide, x);
    // Lanes past the end were loaded as 0, and table[0] may not be 0: an unmasked compare could
    // report a change there. With size 70, only 6 lanes count.
    changed |= _mm512_mask_cmpneq_epi8_mask(rest, x, y);
    _mm512_mask_storeu_epi8(out + i, rest, y);
  }
  return changed != 0;
}

#endif

}  // namespace

bool WideByteLoops() {
#if defined(VORL_WIDE_BYTES)
  // Worked out on the first call and kept: setting the variable later has no effect.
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
#if defined(VORL_WIDE_BYTES)
  if (WideByteLoops()) return TranslateVbmi(table, in, out, size);
#endif
  return TranslatePlain(table, in, out, size);
}

}  // namespace vorl
