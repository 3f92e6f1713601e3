#include "journal/translated_bytes.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "journal/stream_hash.h"
#include "platform/byte_table.h"
#include "platform/little_endian.h"
#include "platform/wide_byte_table.h"

namespace vorl {

namespace {

// The forms of a record, told by its first byte.
constexpr uint8_t kBySectors =
    0;                         // a hash of the former bytes and the kept former values per sector
constexpr uint8_t kWhole = 1;  // the former bytes themselves
// As kBySectors, with a hash of the new bytes per sector too, so that a check of which side a
// sector is on is one hash, never a translation back. Written since; kBySectors is still read.
constexpr uint8_t kBothSides = 2;
constexpr int64_t kUnitBytes = 512;
constexpr size_t kHashBytes = 8;
constexpr size_t kCountBytes = 2;

// Where the unit that begins at `at` ends.
int64_t UnitEnd(int64_t at, int64_t end) {
  return std::min(end, (at / kUnitBytes + 1) * kUnitBytes);
}

int64_t UnitCount(int64_t offset, int64_t length) {
  if (length <= 0) return 0;
  return (offset + length - 1) / kUnitBytes - offset / kUnitBytes + 1;
}

// XXH3 of the unit in one piece: the value StreamHash gives, without its streaming state (a
// quarter or so faster on 512-byte units).
uint64_t UnitHash(const uint8_t* bytes, size_t size) { return HashOnce(bytes, size); }

// Translates `size` bytes in place through `table`; true when any of them changed.
bool TranslateInPlace(const std::array<uint8_t, 256>& table, uint8_t* bytes, size_t size) {
  return TranslateBytes(table, bytes, bytes, size);
}

// Whether `now` holds the translation of `was` (a unit, at most kUnitBytes).
bool HoldsTranslation(const std::array<uint8_t, 256>& table, const uint8_t* now, const uint8_t* was,
                      size_t size) {
  uint8_t translated[kUnitBytes];
  TranslateBytes(table, was, translated, size);
  return std::memcmp(now, translated, size) == 0;
}

#if defined(__SSE2__)
// The bytes equal to one of N values (a colour replaced by another keeps two), copied to `out`:
// sixteen bytes compared at a time, and only the bytes found are looked at one by one.
template <size_t N>
size_t KeepFew(const uint8_t* bytes, size_t size, const uint8_t* values, uint8_t* out) {
  __m128i wanted[N];
  for (size_t n = 0; n < N; ++n) wanted[n] = _mm_set1_epi8(static_cast<char>(values[n]));
  size_t count = 0;
  size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    uint64_t found = 0;
    for (size_t quarter = 0; quarter < 4; ++quarter) {
      const __m128i word =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16 * quarter));
      __m128i equal = _mm_cmpeq_epi8(word, wanted[0]);
      for (size_t n = 1; n < N; ++n) equal = _mm_or_si128(equal, _mm_cmpeq_epi8(word, wanted[n]));
      found |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(equal))} << (16 * quarter);
    }
    // Most blocks hold none, one or two of them: the first two are taken without a branch to
    // mispredict (a block without one writes a byte past the end, which the next overwrites).
    for (int taken = 0; taken < 2; ++taken) {
      out[count] = bytes[i + static_cast<size_t>(__builtin_ctzll(found | (uint64_t{1} << 63)))];
      count += found != 0 ? 1 : 0;
      found &= found - 1;
    }
    for (; found != 0; found &= found - 1) {
      out[count++] = bytes[i + static_cast<size_t>(__builtin_ctzll(found))];
    }
  }
  for (; i < size; ++i) {
    bool equal = false;
    for (size_t n = 0; n < N; ++n) equal = equal || bytes[i] == values[n];
    if (equal) out[count++] = bytes[i];
  }
  return count;
}

// Bytes of a unit equal to one of N values, a bit each: sixteen bytes compared at a time.
template <size_t N>
uint64_t Matches64(const uint8_t* bytes, const __m128i* wanted) {
  uint64_t found = 0;
  for (size_t quarter = 0; quarter < 4; ++quarter) {
    const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * quarter));
    __m128i equal = _mm_cmpeq_epi8(word, wanted[0]);
    for (size_t n = 1; n < N; ++n) equal = _mm_or_si128(equal, _mm_cmpeq_epi8(word, wanted[n]));
    found |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(equal))} << (16 * quarter);
  }
  return found;
}

// Puts the kept former values in place of the bytes of `now` equal to one of N values (those
// several values map to), in order, each checked to map to the byte it stands for; `used` counts
// them. False when the kept values run out or one does not fit.
template <size_t N>
bool FillFew(const std::array<uint8_t, 256>& table, const uint8_t* now, size_t size,
             const uint8_t* values, const uint8_t* kept, size_t count, uint8_t* former,
             size_t& used) {
  __m128i wanted[N];
  for (size_t n = 0; n < N; ++n) wanted[n] = _mm_set1_epi8(static_cast<char>(values[n]));
  size_t i = 0;
  const auto fill = [&](size_t at) {
    if (used == count || table[kept[used]] != now[at]) return false;
    former[at] = kept[used++];
    return true;
  };
  for (; i + 64 <= size; i += 64) {
    for (uint64_t found = Matches64<N>(now + i, wanted); found != 0; found &= found - 1) {
      if (!fill(i + static_cast<size_t>(__builtin_ctzll(found)))) return false;
    }
  }
  for (; i < size; ++i) {
    bool equal = false;
    for (size_t n = 0; n < N; ++n) equal = equal || now[i] == values[n];
    if (equal && !fill(i)) return false;
  }
  return true;
}

#endif

#if defined(VORL_WIDE_BYTES)
#define VORL_VBMI2_TARGET \
  __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")))

// Keep with whole blocks: the bytes whose value `flags` marks (0xFF) packed together and stored
// at once, 64 looked at a time.
VORL_VBMI2_TARGET size_t KeepWide(const std::array<uint8_t, 256>& flags, const uint8_t* bytes,
                                  size_t size, uint8_t* out) {
  const WideTable marked = LoadWide(flags.data());
  size_t count = 0;
  for (size_t i = 0; i < size; i += 64) {
    const __mmask64 lanes = Lanes(size - i);
    const __m512i block = _mm512_maskz_loadu_epi8(lanes, bytes + i);
    const __mmask64 kept = _mm512_movepi8_mask(LookUp(marked, block)) & lanes;
    const auto found = static_cast<unsigned>(_mm_popcnt_u64(kept));
    _mm512_mask_storeu_epi8(out + count, _bzhi_u64(~uint64_t{0}, found),
                            _mm512_maskz_compress_epi8(kept, block));
    count += found;
  }
  return count;
}

// The bytes of a block that equal one of a few values: a comparison with each.
template <size_t N>
struct FewValues {
  VORL_VBMI2_TARGET explicit FewValues(const uint8_t* values) {
    for (size_t n = 0; n < N; ++n) Wanted[n] = _mm512_set1_epi8(static_cast<char>(values[n]));
  }
  VORL_VBMI2_TARGET __mmask64 operator()(__m512i block) const {
    __mmask64 found = _mm512_cmpeq_epi8_mask(block, Wanted[0]);
    for (size_t n = 1; n < N; ++n) found |= _mm512_cmpeq_epi8_mask(block, Wanted[n]);
    return found;
  }
  __m512i Wanted[N];
};

// The bytes of a block whose value a table of flags marks (0xFF): a lookup, whatever their number.
struct MarkedValues {
  VORL_VBMI2_TARGET explicit MarkedValues(const std::array<uint8_t, 256>& flags)
      : Marked(LoadWide(flags.data())) {}
  VORL_VBMI2_TARGET __mmask64 operator()(__m512i block) const {
    return _mm512_movepi8_mask(LookUp(Marked, block));
  }
  WideTable Marked;
};

// FillAmbiguous with whole blocks: the next kept values spread out to the places of the bytes
// `ambiguousIn` finds, checked to map to them through `table` all at once. Where one value alone
// is ambiguous (`only`, else -1), every byte found holds it: the kept values are checked to map to
// it before, all together, rather than block by block.
template <typename Find>
VORL_VBMI2_TARGET __attribute__((flatten)) bool FillWide(const std::array<uint8_t, 256>& table,
                                                         const Find& ambiguousIn, int only,
                                                         const uint8_t* now, size_t size,
                                                         const uint8_t* kept, size_t count,
                                                         uint8_t* former, size_t& used) {
  const WideTable forward = LoadWide(table.data());
  if (only >= 0) {
    const __m512i value = _mm512_set1_epi8(static_cast<char>(only));
    for (size_t j = used; j < count; j += 64) {
      const __mmask64 lanes = Lanes(count - j);
      const __m512i block = _mm512_maskz_loadu_epi8(lanes, kept + j);
      if (_mm512_mask_cmpneq_epi8_mask(lanes, LookUp(forward, block), value) != 0) return false;
    }
  }
  for (size_t i = 0; i < size; i += 64) {
    const __mmask64 lanes = Lanes(size - i);
    const __m512i block = _mm512_maskz_loadu_epi8(lanes, now + i);
    const __mmask64 ambiguous = ambiguousIn(block) & lanes;
    const auto found = static_cast<size_t>(_mm_popcnt_u64(ambiguous));
    if (found > count - used) return false;  // the kept values run out
    const __m512i next =
        _mm512_maskz_loadu_epi8(_bzhi_u64(~uint64_t{0}, static_cast<unsigned>(found)), kept + used);
    const __m512i values = _mm512_maskz_expand_epi8(ambiguous, next);
    if (only < 0 && _mm512_mask_cmpneq_epi8_mask(ambiguous, LookUp(forward, values), block) != 0) {
      return false;
    }
    _mm512_mask_storeu_epi8(former + i, ambiguous, values);
    used += found;
  }
  return true;
}

#endif

}  // namespace

Translation::Translation(std::span<const uint8_t, 256> table) {
  std::copy(table.begin(), table.end(), FTable.begin());
  for (int value = 0; value < 256; ++value) {
    const uint8_t to = FTable[static_cast<size_t>(value)];
    ++FSources[to];
    FInverse[to] = static_cast<uint8_t>(value);
  }
  for (int value = 0; value < 256; ++value) {
    FKept[static_cast<size_t>(value)] = FSources[FTable[static_cast<size_t>(value)]] > 1;
    if (FKept[static_cast<size_t>(value)]) FKeptValues.push_back(static_cast<uint8_t>(value));
    const uint16_t sources = FSources[static_cast<size_t>(value)];
    FBack[static_cast<size_t>(value)] =
        sources == 0 ? kNoSource
                     : (sources == 1 ? FInverse[static_cast<size_t>(value)] : kAmbiguous);
    if (sources > 1) FAmbiguousValues.push_back(static_cast<uint8_t>(value));
  }
  for (int value = 0; value < 256; ++value) {
    const auto at = static_cast<size_t>(value);
    FKeptFlags[at] = FKept[at] ? 0xFF : 0;
    FAmbiguousFlags[at] = (FBack[at] & kAmbiguous) != 0 ? 0xFF : 0;
  }
}

size_t Translation::Keep(const uint8_t* bytes, size_t size, uint8_t* out) const {
  const size_t values = FKeptValues.size();
  if (values == 0) return 0;
#if defined(VORL_WIDE_BYTES)
  if (WideByteLoops()) return KeepWide(FKeptFlags, bytes, size, out);
#endif
#if defined(__SSE2__)
  switch (values) {  // never one: a value is kept when it shares its new value with another
    case 2:
      return KeepFew<2>(bytes, size, FKeptValues.data(), out);
    case 3:
      return KeepFew<3>(bytes, size, FKeptValues.data(), out);
    case 4:
      return KeepFew<4>(bytes, size, FKeptValues.data(), out);
    default:
      break;
  }
#endif
  size_t count = 0;
  for (size_t i = 0; i < size; ++i) {  // without a branch to mispredict
    out[count] = bytes[i];
    count += FKept[bytes[i]] ? 1 : 0;
  }
  return count;
}

void Translation::Encode(int64_t offset, std::span<const uint8_t> before, std::vector<uint8_t>& out,
                         std::span<const uint8_t> after) const {
  const size_t start = out.size();
  if (FKeptValues.size() < 256) {
    out.push_back(kBothSides);
    EncodeSectors(offset, before, after, out);
    if (out.size() - start < before.size() + 1) return;
    out.resize(start);
  }
  // Hardly a former value can be told back (a mapping that merges most values): the former bytes
  // themselves take less room, and the journal never outgrows what the edit rewrites.
  out.push_back(kWhole);
  out.insert(out.end(), before.begin(), before.end());
}

bool Translation::Fits(int64_t offset, int64_t length, std::span<const uint8_t> record) {
  if (offset < 0 || length < 0 || record.empty()) return false;
  if (record[0] == kWhole) return static_cast<int64_t>(record.size()) == length + 1;
  if (record[0] != kBySectors && record[0] != kBothSides) return false;
  return FitsSectors(offset, length, record.subspan(1), record[0] == kBothSides ? 2 : 1);
}

int64_t Translation::LeastRecordBytes(int64_t offset, int64_t length) {
  // The former bytes whole, or a hash and a count per unit (the oldest form, the least).
  const int64_t units = UnitCount(offset, length);
  return 1 + std::min(length, units * static_cast<int64_t>(kHashBytes + kCountBytes));
}

bool Translation::Bring(int64_t offset, std::span<uint8_t> bytes, std::span<const uint8_t> record,
                        Side side, bool& changed) const {
  changed = false;
  if (record[0] != kWhole) {
    return BringSectors(offset, bytes, record.subspan(1), record[0] == kBothSides, side, changed);
  }
  // Unit by unit, as above: each is wholly its former bytes or wholly their translation.
  const uint8_t* former = record.data() + 1;
  const auto length = static_cast<int64_t>(bytes.size());
  for (int64_t at = offset; at < offset + length; at = UnitEnd(at, offset + length)) {
    uint8_t* now = bytes.data() + (at - offset);
    const uint8_t* was = former + (at - offset);
    const auto size = static_cast<size_t>(UnitEnd(at, offset + length) - at);
    if (std::memcmp(now, was, size) == 0) {  // before the rewrite
      if (side == Side::After && TranslateInPlace(FTable, now, size)) changed = true;
      continue;
    }
    if (!HoldsTranslation(FTable, now, was, size)) return false;
    if (side == Side::Before) {
      std::memcpy(now, was, size);
      changed = true;
    }
  }
  return true;
}

void Translation::EncodeSectors(int64_t offset, std::span<const uint8_t> before,
                                std::span<const uint8_t> after, std::vector<uint8_t>& out) const {
  const auto length = static_cast<int64_t>(before.size());
  const int64_t units = UnitCount(offset, length);
  const size_t hashesAt = out.size();
  const size_t table = static_cast<size_t>(units) * (2 * kHashBytes + kCountBytes);
  out.resize(hashesAt + table);
  // Grown, never shrunk: an edit notes many stretches of a few kilobytes.
  if (!FKeptValues.empty() && FScratch.size() < before.size() + 64) {
    FScratch.resize(before.size() + 64);
  }
  uint8_t* const kept = FScratch.data();
  size_t keptCount = 0;
  uint8_t translated[kUnitBytes];
  uint8_t* const hashes = out.data() + hashesAt;
  uint8_t* const afterHashes = hashes + static_cast<size_t>(units) * kHashBytes;
  uint8_t* const counts = afterHashes + static_cast<size_t>(units) * kHashBytes;
  int64_t unit = 0;
  for (int64_t at = offset; at < offset + length; at = UnitEnd(at, offset + length), ++unit) {
    const uint8_t* bytes = before.data() + (at - offset);
    const auto size = static_cast<size_t>(UnitEnd(at, offset + length) - at);
    const uint8_t* written = nullptr;
    if (after.size() == before.size()) {
      written = after.data() + (at - offset);
    } else {  // not given: translated here
      std::memcpy(translated, bytes, size);
      TranslateInPlace(FTable, translated, size);
      written = translated;
    }
    const size_t count = Keep(bytes, size, kept + keptCount);
    keptCount += count;
    StoreLE<uint64_t>(hashes + static_cast<size_t>(unit) * kHashBytes, UnitHash(bytes, size));
    StoreLE<uint64_t>(afterHashes + static_cast<size_t>(unit) * kHashBytes,
                      UnitHash(written, size));
    StoreLE<uint16_t>(counts + static_cast<size_t>(unit) * kCountBytes,
                      static_cast<uint16_t>(count));
  }
  out.insert(out.end(), kept, kept + keptCount);
}

bool Translation::FitsSectors(int64_t offset, int64_t length, std::span<const uint8_t> record,
                              int64_t hashesPerUnit) {
  const int64_t units = UnitCount(offset, length);
  const int64_t table = units * static_cast<int64_t>(hashesPerUnit * kHashBytes + kCountBytes);
  if (static_cast<int64_t>(record.size()) < table) return false;
  const uint8_t* counts = record.data() + units * hashesPerUnit * static_cast<int64_t>(kHashBytes);
  int64_t kept = 0;
  int64_t unit = 0;
  for (int64_t at = offset; at < offset + length; at = UnitEnd(at, offset + length), ++unit) {
    const auto count = static_cast<int64_t>(LoadLE<uint16_t>(counts + unit * kCountBytes));
    if (count > UnitEnd(at, offset + length) - at) return false;
    kept += count;
  }
  return table + kept == static_cast<int64_t>(record.size());
}

bool Translation::Holds(int64_t offset, std::span<const uint8_t> bytes,
                        std::span<const uint8_t> record, bool strict, Side side) const {
  const auto length = static_cast<int64_t>(bytes.size());
  if (record[0] == kWhole) {  // each unit its former bytes or their translation
    const uint8_t* former = record.data() + 1;
    for (int64_t at = offset; at < offset + length; at = UnitEnd(at, offset + length)) {
      const uint8_t* now = bytes.data() + (at - offset);
      const uint8_t* was = former + (at - offset);
      const auto size = static_cast<size_t>(UnitEnd(at, offset + length) - at);
      const bool before = std::memcmp(now, was, size) == 0;
      bool after = false;  // looked at only where it matters
      if (!before || (strict && side == Side::After)) {
        after = HoldsTranslation(FTable, now, was, size);
      }
      if (strict ? !(side == Side::Before ? before : after) : !(before || after)) return false;
    }
    return true;
  }
  if (record[0] != kBothSides) {  // the older form tells a side only by bringing the bytes to it
    FCheck.assign(bytes.begin(), bytes.end());
    bool changed = false;
    return Bring(offset, FCheck, record, strict ? side : Side::Before, changed) &&
           !(strict && changed);
  }
  const int64_t units = UnitCount(offset, length);
  const uint8_t* hashes = record.data() + 1;
  const uint8_t* afterHashes = hashes + units * static_cast<int64_t>(kHashBytes);
  int64_t unit = 0;
  for (int64_t at = offset; at < offset + length; at = UnitEnd(at, offset + length), ++unit) {
    const uint64_t hash = UnitHash(bytes.data() + (at - offset),
                                   static_cast<size_t>(UnitEnd(at, offset + length) - at));
    const bool before = hash == LoadLE<uint64_t>(hashes + unit * kHashBytes);
    const bool after = hash == LoadLE<uint64_t>(afterHashes + unit * kHashBytes);
    if (strict ? !(side == Side::Before ? before : after) : !(before || after)) return false;
  }
  return true;
}

bool Translation::FillAmbiguous(const uint8_t* now, size_t size, const uint8_t* kept, size_t count,
                                uint8_t* former, size_t& used) const {
  const uint8_t* values = FAmbiguousValues.data();
#if defined(VORL_WIDE_BYTES)
  if (WideByteLoops()) {
    switch (FAmbiguousValues.size()) {
      case 1:
        return FillWide(FTable, FewValues<1>(values), values[0], now, size, kept, count, former,
                        used);
      case 2:
        return FillWide(FTable, FewValues<2>(values), -1, now, size, kept, count, former, used);
      default:
        return FillWide(FTable, MarkedValues(FAmbiguousFlags), -1, now, size, kept, count, former,
                        used);
    }
  }
#endif
#if defined(__SSE2__)
  switch (FAmbiguousValues.size()) {
    case 1:
      return FillFew<1>(FTable, now, size, values, kept, count, former, used);
    case 2:
      return FillFew<2>(FTable, now, size, values, kept, count, former, used);
    case 3:
      return FillFew<3>(FTable, now, size, values, kept, count, former, used);
    case 4:
      return FillFew<4>(FTable, now, size, values, kept, count, former, used);
    default:
      break;
  }
#endif
  (void)values;
  for (size_t i = 0; i < size; ++i) {
    if ((FBack[now[i]] & kAmbiguous) == 0) continue;
    if (used == count || FTable[kept[used]] != now[i]) return false;
    former[i] = kept[used++];
  }
  return true;
}

bool Translation::BringSectors(int64_t offset, std::span<uint8_t> bytes,
                               std::span<const uint8_t> record, bool bothSides, Side side,
                               bool& changed) const {
  const auto length = static_cast<int64_t>(bytes.size());
  const int64_t units = UnitCount(offset, length);
  const uint8_t* hashes = record.data();
  const uint8_t* afterHashes =
      bothSides ? hashes + units * static_cast<int64_t>(kHashBytes) : nullptr;
  const uint8_t* counts = hashes + units * static_cast<int64_t>((bothSides ? 2 : 1) * kHashBytes);
  const uint8_t* kept = counts + units * static_cast<int64_t>(kCountBytes);
  uint8_t former[kUnitBytes];
  int64_t unit = 0;
  for (int64_t at = offset; at < offset + length; at = UnitEnd(at, offset + length), ++unit) {
    uint8_t* now = bytes.data() + (at - offset);
    const auto size = static_cast<size_t>(UnitEnd(at, offset + length) - at);
    const uint64_t hash = LoadLE<uint64_t>(hashes + unit * kHashBytes);
    const auto count = static_cast<size_t>(LoadLE<uint16_t>(counts + unit * kCountBytes));
    const uint8_t* keptHere = kept;
    kept += count;
    const uint64_t nowHash = UnitHash(now, size);
    if (nowHash == hash) {  // before the rewrite
      if (side == Side::After && TranslateInPlace(FTable, now, size)) changed = true;
      continue;
    }
    if (afterHashes != nullptr && nowHash != LoadLE<uint64_t>(afterHashes + unit * kHashBytes)) {
      return false;  // not as the rewrite left it either
    }
    if (afterHashes != nullptr && side == Side::After) continue;  // as the rewrite left it
    // Translated back: every byte through the inverse (a value several map to gets one of them,
    // one nothing maps to a stand-in), then the bytes several values map to get their former
    // values kept in the record, in order, each checked to map to the byte it stands for.
    TranslateBytes(FInverse, now, former, size);
    size_t used = 0;
    if (!FAmbiguousValues.empty() && !FillAmbiguous(now, size, keptHere, count, former, used)) {
      return false;
    }
    if (used != count) return false;
    // The bytes hash to the new hash: they are the translation of the former bytes, so brought
    // back through the inverse and the kept values they are those bytes (no value nothing maps to
    // is among them), and hashing them again would prove nothing more. In the older form nothing
    // has told the side yet: the former hash does.
    if (afterHashes == nullptr && UnitHash(former, size) != hash) return false;
    if (side == Side::Before) {
      changed = changed || std::memcmp(now, former, size) != 0;
      std::memcpy(now, former, size);
    }
  }
  return true;
}

}  // namespace vorl
