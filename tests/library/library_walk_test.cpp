#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <random>
#include <vector>

#include "library/library_file.h"
#include "library/library_format.h"
#include "library/library_walk.h"
#include "platform/file_faults.h"
#include "support/test_library.h"

namespace vorl {
namespace {

using test::Bytes;
using test::LibraryBytes;
using test::PatternRecord;
using test::RecordOffsets;
using test::TempDir;
using test::TestRecord;
using test::WriteFileBytes;

// Opens the library as the window does (type from byte 0) and walks it.
Status OpenAndScan(const std::string& path, LibraryIndex& index, int& type,
                   Progress* progress = nullptr) {
  FileStream library;
  Status status = OpenLibraryStream(path, FileMode::Read, library, type);
  if (!status) return status;
  return WalkLibrary(library, type, index, progress);
}

void ExpectIndexed(const LibraryIndex& index, int type, const std::vector<TestRecord>& records) {
  const std::vector<int64_t> offsets = RecordOffsets(type, records);
  ASSERT_EQ(index.LastIndex + 1, static_cast<int>(records.size()));
  EXPECT_EQ(index.Offsets[0], 0);
  for (size_t k = 0; k < records.size(); ++k) {
    const size_t slot = k + 1;
    EXPECT_EQ(index.Offsets[slot], offsets[k]) << "image " << k;
    EXPECT_EQ(index.Widths[slot], records[k].Width) << "image " << k;
    EXPECT_EQ(index.Heights[slot], records[k].Height) << "image " << k;
    EXPECT_EQ(index.PlacementX[slot], records[k].X) << "image " << k;
    EXPECT_EQ(index.PlacementY[slot], records[k].Y) << "image " << k;
  }
  EXPECT_EQ(index.Offsets[records.size() + 1], 0);
  EXPECT_FALSE(index.HoldsRecord(static_cast<int>(records.size()) + 1));
}

class WalkBothTypes : public ::testing::TestWithParam<int> {};

TEST_P(WalkBothTypes, ThreeRecordsFillSlotsOneToThree) {
  const int type = GetParam();
  TempDir dir;
  std::vector<TestRecord> records = {PatternRecord(6, 2, 1, -12, 7), PatternRecord(3, 1, 9, 0, 0),
                                     PatternRecord(1, 1, 5, 32767, -32768)};
  // The reserved bytes of type 2 are skipped whatever they hold.
  for (TestRecord& r : records) std::fill(std::begin(r.Reserved), std::end(r.Reserved), 0xEE);
  const std::string path = test::WriteTestLibrary(dir.File("three.wil"), type, records);

  LibraryIndex index;
  int detected = 0;
  ASSERT_TRUE(OpenAndScan(path, index, detected));
  EXPECT_EQ(detected, type);
  EXPECT_EQ(index.LastIndex, 2);
  ExpectIndexed(index, type, records);
  EXPECT_EQ(index.Offsets[1], type == 2 ? 1084 : 1080);
  EXPECT_EQ(index.Offsets[2], type == 2 ? 1084 + 12 + 12 : 1080 + 8 + 12);
}

TEST_P(WalkBothTypes, OversizedRecordIsSteppedOverByItsStoredSize) {
  const int type = GetParam();
  TempDir dir;
  const std::vector<TestRecord> records = {PatternRecord(3000, 10), PatternRecord(2, 2)};
  LibraryIndex index;
  int detected = 0;
  ASSERT_TRUE(
      OpenAndScan(test::WriteTestLibrary(dir.File("big.wil"), type, records), index, detected));
  ExpectIndexed(index, type, records);
  EXPECT_EQ(index.Offsets[2] - index.Offsets[1], LayoutOf(type).RecordHeaderSize + 30000);
}

TEST_P(WalkBothTypes, EmptyRecordsFollowOneAnother) {
  const int type = GetParam();
  TempDir dir;
  const std::vector<TestRecord> records = {PatternRecord(0, 5), PatternRecord(0, 5),
                                           PatternRecord(5, 0), PatternRecord(4, 1)};
  LibraryIndex index;
  int detected = 0;
  ASSERT_TRUE(
      OpenAndScan(test::WriteTestLibrary(dir.File("empty.wil"), type, records), index, detected));
  ExpectIndexed(index, type, records);
  EXPECT_EQ(index.Offsets[2] - index.Offsets[1], LayoutOf(type).RecordHeaderSize);
}

TEST_P(WalkBothTypes, TruncatedHeadCountsWithUnreadFieldsZero) {
  const int type = GetParam();
  TempDir dir;
  Bytes bytes = LibraryBytes(type, {PatternRecord(2, 2, 1, 3, 4)});
  const int64_t cutOffset = static_cast<int64_t>(bytes.size());
  bytes.insert(bytes.end(), {0x07, 0x00, 0x05});  // width 7, half a height
  WriteFileBytes(dir.File("cut.wil"), bytes);

  LibraryIndex index;
  int detected = 0;
  ASSERT_TRUE(OpenAndScan(dir.File("cut.wil"), index, detected));
  ASSERT_EQ(index.LastIndex, 1);
  EXPECT_EQ(index.Offsets[2], cutOffset);
  EXPECT_EQ(index.Widths[2], 7);
  EXPECT_EQ(index.Heights[2], 5);
  EXPECT_EQ(index.PlacementX[2], 0);
  EXPECT_EQ(index.PlacementY[2], 0);
}

TEST_P(WalkBothTypes, HeaderOnlyFileHoldsNoRecord) {
  const int type = GetParam();
  TempDir dir;
  const auto headerSize = static_cast<size_t>(LayoutOf(type).LibraryHeaderSize);
  for (size_t length : {size_t{1}, size_t{500}, headerSize}) {
    Bytes bytes = LibraryBytes(type, {});
    bytes.resize(length);
    WriteFileBytes(dir.File("header.wil"), bytes);
    LibraryIndex index;
    int detected = 0;
    ASSERT_TRUE(OpenAndScan(dir.File("header.wil"), index, detected));
    EXPECT_EQ(index.LastIndex, -1) << length;
    EXPECT_EQ(index.Offsets[1], 0) << length;
  }
}

TEST_P(WalkBothTypes, SeededRandomRecordsAcrossBlockBoundaries) {
  const int type = GetParam();
  TempDir dir;
  std::mt19937 random(1234 + type);
  std::vector<TestRecord> records;
  for (int k = 0; k < 400; ++k) {
    // Mostly small records, runs of empty slots, now and then one larger than a read block.
    if (random() % 8 == 0) {
      for (int run = static_cast<int>(random() % 20); run >= 0; --run) {
        records.push_back(PatternRecord(1, 1));
      }
    }
    const bool large = random() % 16 == 0;
    const auto side = [&] {
      return static_cast<uint16_t>(large ? 200 + random() % 400 : random() % 40);
    };
    const uint16_t width = side();
    const uint16_t height = side();
    records.push_back(PatternRecord(width, height, static_cast<uint8_t>(k),
                                    static_cast<int16_t>(random() % 2001) - 1000,
                                    static_cast<int16_t>(random() % 2001) - 1000));
  }
  LibraryIndex index;
  int detected = 0;
  ASSERT_TRUE(
      OpenAndScan(test::WriteTestLibrary(dir.File("random.wil"), type, records), index, detected));
  ExpectIndexed(index, type, records);
}

// The walk fed by a reader of its own choosing, as the browser's page feeds it: each time it wants
// bytes, everything from its position to the end of an aligned window of the file (or, when that is
// fewer than it wants, exactly what it wants), so the heads it takes straddle the windows.
TEST_P(WalkBothTypes, FedInWindowsItIndexesAsTheStreamWalk) {
  const int type = GetParam();
  TempDir dir;
  std::mt19937 random(99 + type);
  std::vector<TestRecord> records;
  for (int k = 0; k < 300; ++k) {
    const bool large = random() % 12 == 0;  // larger than the walk's block now and then
    const auto side = [&] {
      return static_cast<uint16_t>(large ? 300 + random() % 300 : random() % 30);
    };
    const uint16_t width = side();
    const uint16_t height = side();
    records.push_back(PatternRecord(width, height, static_cast<uint8_t>(k),
                                    static_cast<int16_t>(random() % 201) - 100, 7));
  }
  const Bytes file = LibraryBytes(type, records);
  for (const int64_t window :
       {int64_t{13}, int64_t{4096}, int64_t{1} << 20, static_cast<int64_t>(file.size())}) {
    LibraryIndex index;
    LibraryWalk walk(type, static_cast<int64_t>(file.size()), "fed.wil", index);
    int takes = 0;
    while (walk.WantsBytes()) {
      const int64_t at = walk.Position();
      const int64_t windowEnd =
          std::min<int64_t>((at / window + 1) * window, static_cast<int64_t>(file.size()));
      walk.Take(file.data() + at, std::max(windowEnd - at, walk.WantedBytes()));
      ++takes;
    }
    ASSERT_TRUE(walk.Finish()) << window;
    ExpectIndexed(index, type, records);
    if (window == static_cast<int64_t>(file.size())) {
      EXPECT_EQ(takes, 1);
    }
  }
}

// What the walk finds at the file's end, told once at open: a file that ends inside a record
// (its pixels or its head), or holds fewer records than its header counts. The records found are
// indexed as they are all the same; the walk fed by the caller finds the same.
TEST_P(WalkBothTypes, ShortfallTellsWhereTheFileEndsAndWhatItsHeaderCounts) {
  const int type = GetParam();
  const std::vector<TestRecord> records = {PatternRecord(3, 2, 1), PatternRecord(4, 4, 2),
                                           PatternRecord(2, 5, 3)};
  const int64_t head = LayoutOf(type).RecordHeaderSize;
  struct Case {
    const char* Name;
    uint32_t Count;  // at offset 44
    int64_t Cut;     // bytes cut from the end (negative: bytes of a fourth head added)
    int32_t Found;
    int32_t CutImage;
    int64_t HeaderCount;
  };
  const Case cases[] = {
      {"whole", 3, 0, 3, -1, -1},
      {"header counts less", 2, 0, 3, -1, -1},
      {"zero count", 0, 0, 3, -1, -1},
      {"negative count", 0xFFFFFFF0u, 0, 3, -1, -1},
      {"pixels of the last cut", 3, 4, 3, 2, -1},
      {"all but its head cut", 3, 10, 3, 2, -1},
      {"part of its head cut", 3, 10 + head - 3, 3, 2, -1},
      {"a head cut after the last", 3, -3, 4, 3, -1},
      {"ends between records, header counts more", 5, 10 + head, 2, -1, 5},
      {"ends inside one, header counts more", 55, 10 + head + 5, 2, 1, 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes file = LibraryBytes(type, records, c.Count);
    if (c.Cut >= 0) {
      file.resize(file.size() - static_cast<size_t>(c.Cut));
    } else {
      file.insert(file.end(), static_cast<size_t>(-c.Cut), 0x01);
    }
    TempDir dir;
    WriteFileBytes(dir.File("cut.wil"), file);
    FileStream library;
    int detected = 0;
    ASSERT_TRUE(OpenLibraryStream(dir.File("cut.wil"), FileMode::Read, library, detected));
    LibraryIndex index;
    WalkShortfall shortfall;
    ASSERT_TRUE(WalkLibrary(library, type, index, nullptr, &shortfall));
    EXPECT_EQ(index.LastIndex + 1, c.Found);
    EXPECT_EQ(shortfall.Found, c.Found);
    EXPECT_EQ(shortfall.CutImage, c.CutImage);
    EXPECT_EQ(shortfall.HeaderCount, c.HeaderCount);
    EXPECT_EQ(shortfall.Any(), c.CutImage >= 0 || c.HeaderCount >= 0);

    LibraryIndex fedIndex;
    LibraryWalk fed(type, static_cast<int64_t>(file.size()), "cut.wil", fedIndex, nullptr,
                    ReadHeaderImageCount(library));
    while (fed.WantsBytes()) fed.Take(file.data() + fed.Position(), fed.WantedBytes());
    ASSERT_TRUE(fed.Finish());
    EXPECT_EQ(fed.Shortfall().CutImage, c.CutImage);
    EXPECT_EQ(fed.Shortfall().HeaderCount, c.HeaderCount);
  }
}

INSTANTIATE_TEST_SUITE_P(Types, WalkBothTypes, ::testing::Values(1, 2));

TEST(Walk, ShortfallTextSaysWhereTheFileEndsOrWhatItsHeaderCounts) {
  const std::string after =
      ": it may have been cut short. Its images are shown as far as the file holds them.";
  const struct {
    WalkShortfall Shortfall;
    std::string Text;
  } cases[] = {
      {{-1, 3, -1}, ""},
      {{0, 1, 55},
       "The library file demo.wil ends inside image 0, and its header counts 55 images" + after},
      {{2, 3, -1}, "The library file demo.wil ends inside image 2" + after},
      {{-1, 1, 55},
       "The library file demo.wil holds 1 image, fewer than the 55 its header counts" + after},
      {{-1, 40, 41},
       "The library file demo.wil holds 40 images, fewer than the 41 its header counts" + after},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortfallText("demo.wil", c.Shortfall), c.Text);
}

TEST(Walk, HeaderImageCountIsReadAtOffset44) {
  TempDir dir;
  WriteFileBytes(dir.File("count.wil"), LibraryBytes(2, {PatternRecord(1, 1)}, 55));
  WriteFileBytes(dir.File("short.wil"), Bytes(47, 0));
  FileStream library;
  ASSERT_TRUE(library.Open(dir.File("count.wil"), FileMode::Read));
  EXPECT_EQ(ReadHeaderImageCount(library), 55);
  FileStream tooShort;
  ASSERT_TRUE(tooShort.Open(dir.File("short.wil"), FileMode::Read));
  EXPECT_EQ(ReadHeaderImageCount(tooShort), -1);
}

// Fewer bytes than wanted end the file there (a short read); a reader that gives up before the
// walk's end leaves the record it wanted counted with its head unread, and says the file could not
// be read.
TEST(Walk, FedWalkShortReadEndsTheFileAndAStoppedOneFails) {
  const std::vector<TestRecord> records = {PatternRecord(4, 4), PatternRecord(2, 3, 1, 5, 6),
                                           PatternRecord(1, 1)};
  const Bytes file = LibraryBytes(1, records);
  const std::vector<int64_t> offsets = RecordOffsets(1, records);
  {
    LibraryIndex index;
    LibraryWalk walk(1, static_cast<int64_t>(file.size()), "short.wil", index);
    ASSERT_TRUE(walk.WantsBytes());
    // Three bytes short of the second head's end: the file ends there, and the walk asks for
    // what is left of the head before it takes it with the missing bytes 0.
    walk.Take(file.data() + offsets[0], offsets[1] - offsets[0] + 5);
    ASSERT_TRUE(walk.WantsBytes());
    EXPECT_EQ(walk.Position(), offsets[1]);
    EXPECT_EQ(walk.WantedBytes(), 5);
    walk.Take(file.data() + offsets[1], 5);
    EXPECT_FALSE(walk.WantsBytes());
    ASSERT_TRUE(walk.Finish());
    EXPECT_EQ(index.LastIndex, 1);
    EXPECT_EQ(index.Widths[2], 2);
    EXPECT_EQ(index.Heights[2], 3);
    EXPECT_EQ(index.PlacementX[2], 5);
    EXPECT_EQ(index.PlacementY[2], 0);
  }
  {
    LibraryIndex index;
    index.Widths[1] = 77;  // left over from an earlier library
    LibraryWalk walk(1, static_cast<int64_t>(file.size()), "stopped.wil", index);
    ASSERT_TRUE(walk.WantsBytes());
    EXPECT_EQ(walk.Position(), offsets[0]);
    const Status status = walk.Finish();
    EXPECT_EQ(status.Code(), StatusCode::ReadFailed);
    EXPECT_EQ(status.Message(), "Cannot read file stopped.wil.");
    EXPECT_EQ(index.LastIndex, 0);
    EXPECT_EQ(index.Offsets[1], offsets[0]);
    EXPECT_EQ(index.Widths[1], 0);
  }
}

TEST(Walk, MarkOtherThan0x19ReadsAsType1) {
  TempDir dir;
  // A 0x00 mark (as 0x18, which the helper writes) gives 8-byte heads from offset 1080.
  Bytes bytes = LibraryBytes(1, {PatternRecord(2, 1), PatternRecord(1, 1)});
  bytes[0] = 0x00;
  WriteFileBytes(dir.File("zero.wil"), bytes);
  LibraryIndex index;
  int type = 0;
  ASSERT_TRUE(OpenAndScan(dir.File("zero.wil"), index, type));
  EXPECT_EQ(type, 1);
  ExpectIndexed(index, 1, {PatternRecord(2, 1), PatternRecord(1, 1)});
}

TEST(Walk, MoreThan65535RecordsAreAllIndexed) {
  TempDir dir;
  constexpr int kRecords = 70000;
  Bytes bytes = LibraryBytes(1, {});
  const size_t header = bytes.size();
  bytes.resize(header + size_t{8} * kRecords, 0);
  // Give the last record a recognisable placement.
  bytes[bytes.size() - 4] = 0x2A;
  WriteFileBytes(dir.File("many.wil"), bytes);

  LibraryIndex index;
  int type = 0;
  ASSERT_TRUE(OpenAndScan(dir.File("many.wil"), index, type));
  ASSERT_EQ(index.LastIndex, kRecords - 1);
  // Grown once, to the records found and the empty slot after the last.
  ASSERT_EQ(index.SlotCount(), kRecords + 2);
  EXPECT_EQ(index.Offsets[65535], static_cast<int64_t>(header + size_t{8} * 65534));
  EXPECT_EQ(index.Offsets[65536], static_cast<int64_t>(header + size_t{8} * 65535));
  EXPECT_EQ(index.Offsets[kRecords], static_cast<int64_t>(header + size_t{8} * (kRecords - 1)));
  EXPECT_EQ(index.PlacementX[kRecords], 0x2A);
  EXPECT_FALSE(index.HoldsRecord(kRecords + 1));
  EXPECT_EQ(index.Widths.size(), index.Offsets.size());
  EXPECT_EQ(index.PlacementY.size(), index.Offsets.size());

  // A smaller library next gives the growth back and leaves no slot of the large one.
  const std::vector<TestRecord> two = {PatternRecord(1, 1), PatternRecord(3, 3)};
  ASSERT_TRUE(OpenAndScan(test::WriteTestLibrary(dir.File("two.wil"), 1, two), index, type));
  EXPECT_EQ(index.SlotCount(), LibraryIndex::kInitialSlots);
  ExpectIndexed(index, 1, two);
  EXPECT_EQ(index.Offsets[65535], 0);
}

long PeakResidentKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A file of 2^24 + 5 empty record heads (a sparse file of zeros) is not a library: the walk stops
// at the limit, having kept the heads past the index's slots at 8 bytes each, and the index is
// neither grown for them nor left holding any of them.
TEST(Walk, TooManyRecordsStopAtTheLimitInBoundedMemory) {
  TempDir dir;
  const int64_t records = (int64_t{1} << 24) + 5;
  const std::string path = dir.File("many.wil");
  WriteFileBytes(path, LibraryBytes(1, {}));
  ASSERT_EQ(::truncate(path.c_str(), 1080 + 8 * records), 0);
  FileStream library;
  ASSERT_TRUE(library.Open(path, FileMode::Read));
  LibraryIndex index;
  const long peakBefore = PeakResidentKb();
  const Status status = WalkLibrary(library, 1, index);
  const long grownKb = PeakResidentKb() - peakBefore;
  EXPECT_EQ(status.Code(), StatusCode::TooLarge);
  EXPECT_EQ(status.Message(), "Cannot read file " + path + ". It holds too many records.");
  EXPECT_EQ(index.LastIndex, -1);
  EXPECT_FALSE(index.HoldsRecord(1));
  EXPECT_EQ(index.SlotCount(), LibraryIndex::kInitialSlots);
  // 8 bytes a head past the index's slots (128 MiB), where an index grown for them took 640 MiB.
  EXPECT_LT(grownKb, 192 * 1024);
}

TEST(Walk, ReadFailureKeepsTheRecordsFoundSoFar) {
  TempDir dir;
  // Records larger than a read block, so that every head costs one read.
  const std::vector<TestRecord> records(4, PatternRecord(600, 600));
  const std::string path = test::WriteTestLibrary(dir.File("large.wil"), 2, records);
  LibraryIndex index;
  index.Widths[3] = 77;  // left over from an earlier library
  FileStream library;
  int type = 0;
  ASSERT_TRUE(OpenLibraryStream(path, FileMode::Read, library, type));
  FileFaults::Arm(FileOp::Read, 3);  // the head of the third record
  const Status status = WalkLibrary(library, type, index);
  FileFaults::Disarm();
  EXPECT_EQ(status.Code(), StatusCode::ReadFailed);
  EXPECT_NE(status.Message().find(path), std::string::npos);
  // The record whose head could not be read still counts, with its fields 0.
  EXPECT_EQ(index.LastIndex, 2);
  EXPECT_EQ(index.Offsets[3], RecordOffsets(2, records)[2]);
  EXPECT_EQ(index.Widths[3], 0);
  EXPECT_EQ(index.Widths[2], 600);
  EXPECT_EQ(index.Offsets[4], 0);
}

TEST(Walk, RescanLeavesNoSlotOfTheEarlierLibrary) {
  TempDir dir;
  LibraryIndex index;
  int type = 0;
  ASSERT_TRUE(OpenAndScan(test::WriteTestLibrary(dir.File("five.wil"), 2,
                                                 std::vector<TestRecord>(5, PatternRecord(2, 2))),
                          index, type));
  ASSERT_EQ(index.LastIndex, 4);
  const std::vector<TestRecord> two = {PatternRecord(1, 1), PatternRecord(3, 3)};
  ASSERT_TRUE(OpenAndScan(test::WriteTestLibrary(dir.File("two.wil"), 1, two), index, type));
  ExpectIndexed(index, 1, two);
  for (size_t slot = 3; slot <= 5; ++slot) {
    EXPECT_EQ(index.Offsets[slot], 0);
    EXPECT_EQ(index.Widths[slot], 0);
  }
}

// Records how many records the walk had indexed each time it offered to pump messages.
class FilledAtPump : public Progress {
 public:
  explicit FilledAtPump(const LibraryIndex& index) : FIndex(index) {}
  void Pump() override {
    int filled = 0;
    while (FIndex.HoldsRecord(filled + 1)) ++filled;
    Filled.push_back(filled);
  }
  std::vector<int> Filled;

 private:
  const LibraryIndex& FIndex;
};

TEST(Walk, PumpsAfterEveryHundredthRecord) {
  TempDir dir;
  const std::vector<TestRecord> records(250, PatternRecord(3, 1));
  LibraryIndex index;
  FilledAtPump progress(index);
  int type = 0;
  ASSERT_TRUE(OpenAndScan(test::WriteTestLibrary(dir.File("pump.wil"), 2, records), index, type,
                          &progress));
  EXPECT_EQ(progress.Filled, (std::vector<int>{100, 200}));
}

TEST(LibraryIndex, ClearAndGrowth) {
  LibraryIndex index;
  EXPECT_EQ(index.SlotCount(), LibraryIndex::kInitialSlots);
  EXPECT_EQ(index.LastIndex, -1);
  index.EnsureSlot(LibraryIndex::kInitialSlots);
  ASSERT_GT(index.SlotCount(), LibraryIndex::kInitialSlots);
  index.Offsets[1] = 1080;
  index.PlacementY[LibraryIndex::kInitialSlots] = 5;
  index.LastIndex = 7;
  index.Clear();
  EXPECT_EQ(index.LastIndex, -1);
  EXPECT_EQ(index.SlotCount(), LibraryIndex::kInitialSlots);
  EXPECT_EQ(index.Offsets[1], 0);
  index.EnsureSlot(LibraryIndex::kInitialSlots);
  EXPECT_EQ(index.PlacementY[LibraryIndex::kInitialSlots], 0);
}

}  // namespace
}  // namespace vorl
