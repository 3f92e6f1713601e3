// The little-endian helpers every file format goes through: values of each width stored, appended
// and loaded back, bytes in the order the files hold them, and a reader whose failure, once set,
// stays set and never reads outside its range.
#include "platform/little_endian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace vorl::test {
namespace {

template <typename T>
void RoundTrips(T value) {
  uint8_t stored[sizeof(T)];
  StoreLE(stored, value);
  EXPECT_EQ(LoadLE<T>(stored), value);
  std::vector<uint8_t> appended = {0xEE};
  AppendLE(appended, value);
  ASSERT_EQ(appended.size(), 1 + sizeof(T));
  EXPECT_EQ(appended[0], 0xEE);
  EXPECT_EQ(std::vector<uint8_t>(appended.begin() + 1, appended.end()),
            std::vector<uint8_t>(stored, stored + sizeof(T)));
  ByteReader reader(stored, sizeof stored);
  EXPECT_EQ(reader.Get<T>(), value);
  EXPECT_FALSE(reader.Failed());
}

template <typename T>
void EdgeValuesRoundTrip() {
  for (const T value : {T{0}, T{1}, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                        static_cast<T>(std::numeric_limits<T>::max() / 3),
                        static_cast<T>(std::numeric_limits<T>::min() + 1)}) {
    SCOPED_TRACE(static_cast<long long>(value));
    RoundTrips(value);
  }
}

TEST(LittleEndian, EveryWidthRoundTripsItsEdgeValues) {
  EdgeValuesRoundTrip<uint8_t>();
  EdgeValuesRoundTrip<uint16_t>();
  EdgeValuesRoundTrip<int16_t>();
  EdgeValuesRoundTrip<uint32_t>();
  EdgeValuesRoundTrip<int32_t>();
  EdgeValuesRoundTrip<uint64_t>();
  EdgeValuesRoundTrip<int64_t>();
}

TEST(LittleEndian, TheLowestByteComesFirst) {
  std::vector<uint8_t> out;
  AppendLE<uint16_t>(out, 0x0102);
  AppendLE<uint32_t>(out, 0x03040506);
  AppendLE<int64_t>(out, -2);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0xFE, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(LoadLE<int16_t>(out.data() + 6), -2);
  EXPECT_EQ(LoadLE<uint32_t>(out.data() + 2), 0x03040506u);
}

TEST(LittleEndian, AReaderPastItsEndFailsAndStaysFailed) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  ByteReader reader(bytes, sizeof bytes);
  EXPECT_EQ(reader.U16(), 0x0201);
  EXPECT_EQ(reader.Remaining(), 3u);
  EXPECT_EQ(reader.U32(), 0u);  // four wanted, three left: nothing read
  EXPECT_TRUE(reader.Failed());
  EXPECT_EQ(reader.U8(), 0);  // a byte is left, yet the failure stays
  EXPECT_EQ(reader.Take(1), nullptr);
  EXPECT_EQ(reader.Remaining(), 0u);
  reader.Seek(0);
  EXPECT_TRUE(reader.Failed());

  ByteReader huge(bytes, sizeof bytes);
  EXPECT_EQ(huge.Take(~uint64_t{0}), nullptr);  // a damaged count never wraps around
  EXPECT_TRUE(huge.Failed());
  ByteReader seeking(bytes, sizeof bytes);
  seeking.Seek(5);
  EXPECT_FALSE(seeking.Failed());
  EXPECT_EQ(seeking.Remaining(), 0u);
  seeking.Seek(6);
  EXPECT_TRUE(seeking.Failed());
}

}  // namespace
}  // namespace vorl::test
