// Bytes translated through a table: the same as one lookup a byte, whatever the length, the
// alignment and the table, in place or not, and the change told exactly.
#include "platform/byte_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace vorl::test {
namespace {

TEST(ByteTable, TranslatesEveryByteThroughItsTable) {
  std::mt19937 random(77);
  std::array<uint8_t, 256> identity{};
  for (int v = 0; v < 256; ++v) identity[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
  std::array<uint8_t, 256> shuffled = identity;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  std::array<uint8_t, 256> oneChange = identity;  // only the highest value changes
  oneChange[255] = 254;
  std::array<uint8_t, 256> merging{};
  for (int v = 0; v < 256; ++v) merging[static_cast<size_t>(v)] = static_cast<uint8_t>(v & 0xF0);
  std::vector<uint8_t> source(300);
  for (uint8_t& byte : source) byte = static_cast<uint8_t>(random());
  for (const auto* table : {&identity, &shuffled, &oneChange, &merging}) {
    for (size_t offset : {0u, 1u, 63u}) {
      for (size_t size : {0u, 1u, 7u, 8u, 63u, 64u, 65u, 128u, 200u, 237u}) {
        SCOPED_TRACE(testing::Message() << "table " << (table - &identity) << ", offset " << offset
                                        << ", size " << size);
        const uint8_t* in = source.data() + offset;
        std::vector<uint8_t> expected(in, in + size);
        bool changes = false;
        for (uint8_t& byte : expected) {
          changes = changes || (*table)[byte] != byte;
          byte = (*table)[byte];
        }
        // Past the end, nothing is written.
        std::vector<uint8_t> out(size + 70, 0xA5);
        EXPECT_EQ(TranslateBytes(*table, in, out.data(), size), changes);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(size), out.end(),
                                [](uint8_t byte) { return byte == 0xA5; }));
        std::vector<uint8_t> inPlace(in, in + size);
        EXPECT_EQ(TranslateBytes(*table, inPlace.data(), inPlace.data(), size), changes);
        EXPECT_EQ(inPlace, expected);
      }
    }
  }
  // A change in the last byte of a tail is told; one beyond the bytes given is not.
  std::vector<uint8_t> values(70, 0);
  values[69] = 255;
  EXPECT_TRUE(TranslateBytes(oneChange, values.data(), values.data(), 70));
  values[69] = 255;
  EXPECT_FALSE(TranslateBytes(oneChange, values.data(), values.data(), 69));
}

}  // namespace
}  // namespace vorl::test
