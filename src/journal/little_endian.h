/*
 * Integers are taken apart and rebuilt by shifts alone, so neither byte order nor alignment
 * matters: a uint16_t of 0x0102 is stored as 02 01.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorl {

// Values in the journal's files are little-endian, whatever the machine.
template <typename T>
void StoreValue(uint8_t* at, T value) {
  for (size_t i = 0; i < sizeof(T); ++i) {
    at[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  }
}

template <typename T>
void PutValue(std::vector<uint8_t>& out, T value) {
  uint8_t bytes[sizeof(T)];
  StoreValue(bytes, value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

template <typename T>
T GetValue(const uint8_t* in) {
  uint64_t value = 0;
  // Widened first: a byte promoted to int could not be shifted by 32 or more.
  for (size_t i = 0; i < sizeof(T); ++i) value |= uint64_t{in[i]} << (8 * i);
  return static_cast<T>(value);
}

}  // namespace vorl
