#include "journal/stream_hash.h"

#include <cstring>

namespace vorl {

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

constexpr uint64_t Rotate(uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

uint64_t Load64(const uint8_t* at) {
  uint64_t value = 0;
  std::memcpy(&value, at, 8);  // the host's order: the hash is only compared on this machine
  return value;
}

uint64_t Round(uint64_t lane, uint64_t input) {
  return Rotate(lane + input * kPrime2, 31) * kPrime1;
}

uint64_t MergeLane(uint64_t hash, uint64_t lane) {
  return (hash ^ Round(0, lane)) * kPrime1 + kPrime4;
}

}  // namespace

void StreamHash::Update(const void* data, size_t size) {
  const auto* in = static_cast<const uint8_t*>(data);
  FLength += size;
  if (FTailSize + size < 32) {
    if (size > 0) std::memcpy(FTail + FTailSize, in, size);
    FTailSize += size;
    return;
  }
  if (FTailSize > 0) {
    const size_t fill = 32 - FTailSize;
    std::memcpy(FTail + FTailSize, in, fill);
    for (size_t lane = 0; lane < 4; ++lane)
      FLanes[lane] = Round(FLanes[lane], Load64(FTail + 8 * lane));
    in += fill;
    size -= fill;
    FTailSize = 0;
  }
  uint64_t a = FLanes[0], b = FLanes[1], c = FLanes[2], d = FLanes[3];
  for (; size >= 32; in += 32, size -= 32) {
    a = Round(a, Load64(in));
    b = Round(b, Load64(in + 8));
    c = Round(c, Load64(in + 16));
    d = Round(d, Load64(in + 24));
  }
  FLanes[0] = a;
  FLanes[1] = b;
  FLanes[2] = c;
  FLanes[3] = d;
  if (size > 0) std::memcpy(FTail, in, size);
  FTailSize = size;
}

uint64_t StreamHash::Value() const {
  uint64_t hash = 0;
  if (FLength >= 32) {
    hash =
        Rotate(FLanes[0], 1) + Rotate(FLanes[1], 7) + Rotate(FLanes[2], 12) + Rotate(FLanes[3], 18);
    for (const uint64_t lane : FLanes) hash = MergeLane(hash, lane);
  } else {
    hash = FLanes[2] + kPrime5;
  }
  hash += FLength;
  size_t at = 0;
  for (; at + 8 <= FTailSize; at += 8) {
    hash = Rotate(hash ^ Round(0, Load64(FTail + at)), 27) * kPrime1 + kPrime4;
  }
  for (; at < FTailSize; ++at) hash = Rotate(hash ^ (FTail[at] * kPrime5), 11) * kPrime1;
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  hash ^= hash >> 32;
  return hash;
}

}  // namespace vorl
