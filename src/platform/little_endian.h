#pragma once

// Little-endian integers in bytes, whatever the machine: the one set of helpers for the fields of
// every file the program reads and writes (libraries and their indexes, bitmaps, the undo
// journal's entries).

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace vorl {

// The value of the sizeof(T) bytes at `at`.
template <std::integral T>
constexpr T LoadLE(const uint8_t* at) {
  uint64_t value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) value |= uint64_t{at[i]} << (8 * i);
  return static_cast<T>(static_cast<std::make_unsigned_t<T>>(value));
}

// Writes `value` into the sizeof(T) bytes at `at`.
template <std::integral T>
constexpr void StoreLE(uint8_t* at, T value) {
  const auto bits = static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
  for (size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Appends `value` to `out`.
template <std::integral T>
void AppendLE(std::vector<uint8_t>& out, T value) {
  uint8_t bytes[sizeof(T)];
  StoreLE(bytes, value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Reads little-endian fields one after another from a range of bytes. A read past the end returns
// 0 and sets the failure flag, which stays set, so that a run of reads is checked once at the end;
// nothing is ever read outside the range.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, uint64_t size) : FData(data), FSize(size) {}

  bool Failed() const { return FFailed; }
  uint64_t Position() const { return FPosition; }
  uint64_t Remaining() const { return FFailed ? 0 : FSize - FPosition; }

  void Seek(uint64_t position) {
    if (position > FSize) FFailed = true;
    if (!FFailed) FPosition = position;
  }

  template <std::integral T>
  T Get() {
    const uint8_t* bytes = Take(sizeof(T));
    return bytes == nullptr ? T{0} : LoadLE<T>(bytes);
  }
  uint8_t U8() { return Get<uint8_t>(); }
  uint16_t U16() { return Get<uint16_t>(); }
  uint32_t U32() { return Get<uint32_t>(); }
  int32_t I32() { return Get<int32_t>(); }

  // The next `count` bytes, or null (and the flag set) when fewer remain.
  const uint8_t* Take(uint64_t count) {
    if (FFailed || count > FSize - FPosition) {
      FFailed = true;
      return nullptr;
    }
    const uint8_t* bytes = FData + FPosition;
    FPosition += count;
    return bytes;
  }

 private:
  const uint8_t* FData;
  uint64_t FSize;
  uint64_t FPosition = 0;
  bool FFailed = false;
};

}  // namespace vorl
