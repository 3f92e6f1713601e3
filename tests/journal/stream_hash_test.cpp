// The journal's hash: XXH3 (64 bits) of the bytes, the same however the stream is cut into pieces,
// the same as the one-piece hash of sectors, and changed by any single flipped bit of a sector.
#include "journal/stream_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vorl::test {
namespace {

uint64_t HashInPieces(const std::vector<uint8_t>& bytes, size_t piece) {
  StreamHash hash;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    hash.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
  }
  return hash.Value();
}

TEST(StreamHash, IsXxh3OfTheWholeStreamHoweverItIsCut) {
  EXPECT_EQ(StreamHash().Value(), 0x2D06800538D394C2ull);  // XXH3 64 of no bytes, seed 0
  std::vector<uint8_t> bytes(5000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  // Lengths on both sides of XXH3's short-input forms (16, 128, 240 bytes) and its stripes.
  for (const size_t length : {0u, 1u, 3u, 16u, 17u, 128u, 129u, 240u, 241u, 512u, 1025u, 5000u}) {
    const std::vector<uint8_t> stream(bytes.begin(), bytes.begin() + static_cast<long>(length));
    const uint64_t whole = XXH3_64bits(stream.data(), stream.size());
    EXPECT_EQ(HashOnce(stream.data(), stream.size()), whole) << length << " bytes in one piece";
    for (const size_t piece : {1u, 7u, 32u, 64u, 255u, 256u, 1000u, 5000u}) {
      EXPECT_EQ(HashInPieces(stream, piece), whole) << length << " bytes in pieces of " << piece;
    }
  }
}

TEST(StreamHash, AnyFlippedBitOfASectorChangesIt) {
  std::vector<uint8_t> sector(512);
  for (size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<uint8_t>(i * 7);
  const uint64_t original = HashInPieces(sector, sector.size());
  for (size_t bit = 0; bit < sector.size() * 8; ++bit) {
    sector[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    EXPECT_NE(HashOnce(sector.data(), sector.size()), original) << "bit " << bit;
    sector[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
  }
}

}  // namespace
}  // namespace vorl::test
