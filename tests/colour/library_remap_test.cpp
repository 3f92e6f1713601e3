#include "colour/library_remap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "library/library_index.h"
#include "library/library_walk.h"
#include "platform/change_log.h"
#include "platform/file_faults.h"
#include "platform/file_stream.h"
#include "support/recording_progress.h"
#include "support/test_library.h"

namespace vorl {
namespace {

using test::Bytes;
using test::PatternRecord;
using test::TempDir;
using test::TestRecord;

ColourMapping Mapping(std::initializer_list<std::pair<int, int>> pairs) {
  ColourMapping mapping;
  for (const auto& [from, to] : pairs) {
    mapping.Add(static_cast<uint8_t>(from), static_cast<uint8_t>(to));
  }
  return mapping;
}

// The library's bytes after the rewrite, worked out from the records as written: each pixel byte of
// images start..end looked up in the pairs in list order, the first match deciding.
Bytes Expected(int type, const std::vector<TestRecord>& records, int start, int end,
               const ColourMapping& mapping) {
  Bytes bytes = test::LibraryBytes(type, records);
  const std::vector<int64_t> offsets = test::RecordOffsets(type, records);
  const size_t header = type == 2 ? 12 : 8;
  for (int k = start; k <= end; ++k) {
    const auto first = static_cast<size_t>(offsets[static_cast<size_t>(k)]) + header;
    for (size_t at = first; at < first + records[static_cast<size_t>(k)].Pixels.size(); ++at) {
      for (size_t n = 0; n < mapping.Size(); ++n) {
        if (mapping.From[n] == bytes[at]) {
          bytes[at] = mapping.To[n];
          break;
        }
      }
    }
  }
  return bytes;
}

// The index the window holds for a library: the walk over it.
LibraryIndex IndexOf(const std::string& path, int type) {
  FileStream library;
  EXPECT_TRUE(library.Open(path, FileMode::Read).IsOk());
  LibraryIndex index;
  EXPECT_TRUE(WalkLibrary(library, type, index).IsOk());
  return index;
}

using test::RecordingProgress;

class LibraryRemap : public ::testing::Test {
 protected:
  void SetUp() override { FileFaults::Disarm(); }
  void TearDown() override { FileFaults::Disarm(); }
  TempDir FDir;
};

// Headers, placements, reserved bytes and the file header all hold values the mapping names.
std::vector<TestRecord> MixedRecords() {
  TestRecord first = PatternRecord(4, 2, 0, 4, 249);
  first.Reserved[0] = 4;
  first.Reserved[1] = 249;
  first.Reserved[3] = 7;
  TestRecord last = PatternRecord(5, 3, 2, -1, 0);
  last.Reserved[2] = 4;
  return {first, PatternRecord(0, 5), PatternRecord(3, 1, 248, 249, 4), PatternRecord(4, 0), last};
}

TEST_F(LibraryRemap, ChangesOnlyThePixelBytesOfTheRange) {
  const ColourMapping mapping = Mapping({{4, 249}, {249, 7}, {0, 1}, {25, 4}, {24, 9}, {4, 3}});
  const struct {
    int Type;
    int Start;
    int End;
    ColourMapping Mapping;
    bool Untouched;  // neither read nor written
  } cases[] = {
      {1, 0, 4, mapping, false},  // every image, the last one to the end of the file
      {2, 0, 4, mapping, false},
      {2, 1, 2, mapping, false},  // a sub-range from a 0 x 5 record on
      {1, 4, 4, mapping, false},  // one image
      {2, 0, 0, mapping, false},
      {1, 3, 1, mapping, true},  // start after end
      {2, 0, 4, ColourMapping{}, true},
      {1, 0, 4, Mapping({{7, 7}}), true},  // a mapping that changes nothing
  };
  const std::vector<TestRecord> records = MixedRecords();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.Type << " images " << c.Start << ".." << c.End
                                    << " pairs " << c.Mapping.Size());
    const std::string path = test::WriteTestLibrary(FDir.File("mixed.wil"), c.Type, records);
    const LibraryIndex index = IndexOf(path, c.Type);
    FileFaults::Disarm();  // restarts the counts

    const RemapResult result = RemapLibrary(path, c.Type, index.Offsets, c.Start, c.End, c.Mapping);

    ASSERT_TRUE(result.Outcome.IsOk()) << result.Outcome.Message();
    EXPECT_EQ(result.ImagesDone, std::max(0, c.End - c.Start + 1));
    EXPECT_EQ(test::ReadFileBytes(path), Expected(c.Type, records, c.Start, c.End, c.Mapping));
    if (c.Untouched) {
      EXPECT_EQ(FileFaults::Count(FileOp::Read), 0);
      EXPECT_EQ(FileFaults::Count(FileOp::Write), 0);
    }
  }
}

TEST_F(LibraryRemap, TheLastImageRunsToTheEndOfTheFileWhereverThatIs) {
  const ColourMapping mapping = Mapping({{1, 200}, {2, 201}, {3, 202}, {0, 5}});
  TestRecord cutShort = PatternRecord(10, 10, 1);
  cutShort.Pixels.resize(5);  // the file ends inside its pixels
  const std::vector<TestRecord> records = {PatternRecord(3, 2, 0), cutShort};
  const std::string path = test::WriteTestLibrary(FDir.File("short.wil"), 2, records);
  const RemapResult result = RemapLibrary(path, 2, IndexOf(path, 2).Offsets, 0, 1, mapping);
  ASSERT_TRUE(result.Outcome.IsOk()) << result.Outcome.Message();
  EXPECT_EQ(test::ReadFileBytes(path), Expected(2, records, 0, 1, mapping));

  // A file that ends inside the last record's header: that record has no pixels, and nothing is
  // written past the end of the file.
  Bytes cutHead = test::LibraryBytes(1, {PatternRecord(2, 2, 0), PatternRecord(4, 4, 0)});
  cutHead.resize(cutHead.size() - 16 - 3);
  test::WriteFileBytes(path, cutHead);
  Bytes expected = cutHead;
  std::fill(expected.begin() + 1080 + 8, expected.begin() + 1080 + 8 + 4, 200);  // pixels 0 1 2 3
  ASSERT_TRUE(RemapLibrary(path, 1, IndexOf(path, 1).Offsets, 0, 1,
                           Mapping({{0, 200}, {1, 200}, {2, 200}, {3, 200}}))
                  .Outcome.IsOk());
  EXPECT_EQ(test::ReadFileBytes(path), expected);
}

TEST_F(LibraryRemap, ReachesRecordsPastTheFirst65536Slots) {
  constexpr int kRecords = 70000;
  std::vector<TestRecord> records;
  records.reserve(kRecords);
  for (int k = 0; k < kRecords; ++k) {
    records.push_back(PatternRecord(1, 1, static_cast<uint8_t>(k % 7)));
  }
  const std::string path = test::WriteTestLibrary(FDir.File("many.wil"), 1, records);
  const LibraryIndex index = IndexOf(path, 1);
  ASSERT_EQ(index.LastIndex, 69999);
  const ColourMapping mapping = Mapping({{0, 100}, {6, 106}});
  const RemapResult result = RemapLibrary(path, 1, index.Offsets, 69990, 69999, mapping);
  ASSERT_TRUE(result.Outcome.IsOk()) << result.Outcome.Message();
  EXPECT_EQ(test::ReadFileBytes(path), Expected(1, records, 69990, 69999, mapping));
}

TEST_F(LibraryRemap, ImagesLargerThanAChunkAndChangesFarApart) {
  // Chunks of 64 KiB. Pixels 1 with a 9 every 50,000 bytes (so the changes are written in
  // separate pieces), then random pixels under a mapping of every value; the placements hold 9 as
  // well.
  constexpr int64_t kChunk = int64_t{64} * 1024;
  std::vector<TestRecord> records = {PatternRecord(400, 300, 0, 9, 9), PatternRecord(7, 3, 0, 9, 9),
                                     PatternRecord(300, 350, 0, 9, 9)};
  for (TestRecord& record : records) {
    for (size_t at = 0; at < record.Pixels.size(); ++at) {
      record.Pixels[at] = at % 50000 == 777 ? 9 : 1;
    }
  }
  ColourMapping reverse;
  for (int v = 0; v < 256; ++v) reverse.Add(static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v));
  const ColourMapping mappings[] = {Mapping({{9, 200}}), reverse};
  for (const ColourMapping& mapping : mappings) {
    const std::string path = test::WriteTestLibrary(FDir.File("large.wil"), 2, records);
    RecordingProgress progress;
    const RemapResult result =
        RemapLibrary(path, 2, IndexOf(path, 2).Offsets, 0, 2, mapping, &progress, kChunk);
    ASSERT_TRUE(result.Outcome.IsOk()) << result.Outcome.Message();
    EXPECT_EQ(test::ReadFileBytes(path), Expected(2, records, 0, 2, mapping));

    ASSERT_FALSE(progress.Percents.empty());
    EXPECT_EQ(progress.Percents.front(), 0);
    EXPECT_EQ(progress.Percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.Percents.begin(), progress.Percents.end()));
  }

  // One image: the percentage cannot be computed and is never set.
  const std::string path = test::WriteTestLibrary(FDir.File("large.wil"), 2, records);
  RecordingProgress progress;
  ASSERT_TRUE(
      RemapLibrary(path, 2, IndexOf(path, 2).Offsets, 1, 1, reverse, &progress, kChunk).Outcome);
  EXPECT_TRUE(progress.Percents.empty());
}

TEST_F(LibraryRemap, AFailedWriteIsReportedWithTheFileAndHowFarItGot) {
  // Image 0 changes in its first pixel, image 1 in its last, 90,000 bytes further on, and
  // image 2 right after: two separate writes.
  TestRecord first = PatternRecord(100, 100, 0);
  TestRecord second = PatternRecord(300, 300, 0);
  std::fill(first.Pixels.begin(), first.Pixels.end(), 1);
  std::fill(second.Pixels.begin(), second.Pixels.end(), 1);
  first.Pixels.front() = 9;
  second.Pixels.back() = 9;
  const std::vector<TestRecord> records = {first, second, PatternRecord(1, 1, 9)};
  const ColourMapping mapping = Mapping({{9, 200}});
  const std::string path = FDir.File("faulty.wil");

  const struct {
    int64_t FailingWrite;
    int ImagesDone;
    const char* HowFar;
    int RewrittenUpTo;  // images 0..this are rewritten in the file
  } cases[] = {
      {1, 0, " Not rewritten, or only in part: images 0 to 2.", -1},
      {2, 1, " Rewritten: image 0. Not rewritten, or only in part: images 1 to 2.", 0},
  };
  for (const auto& c : cases) {
    test::WriteTestLibrary(path, 1, records);
    const LibraryIndex index = IndexOf(path, 1);
    FileFaults::Arm(FileOp::Write, c.FailingWrite);
    const RemapResult result = RemapLibrary(path, 1, index.Offsets, 0, 2, mapping);
    FileFaults::Disarm();
    EXPECT_EQ(result.Outcome.Code(), StatusCode::WriteFailed);
    EXPECT_EQ(result.Outcome.Message(),
              "Cannot write to file " + path + ". Input/output error." + c.HowFar);
    EXPECT_EQ(result.ImagesDone, c.ImagesDone);
    EXPECT_EQ(test::ReadFileBytes(path), Expected(1, records, 0, c.RewrittenUpTo, mapping));
  }
}

// A change log kept in memory: the stretches noted, and how many of them the last successful flush
// covers. Its flush counts as a flush of the file "notes" for the fault seam, so a test can fail
// it.
class MemoryLog : public ChangeLog {
 public:
  Status Growing(const FileStream&) override { return Status::Ok(); }
  Status Replacing(const FileStream&, int64_t offset, std::span<const uint8_t> before,
                   std::span<const uint8_t>) override {
    Noted.emplace_back(offset, offset + static_cast<int64_t>(before.size()));
    return Status::Ok();
  }
  Status Translating(const FileStream&, int64_t offset, std::span<const uint8_t> before,
                     std::span<const uint8_t> after, std::span<const uint8_t, 256> table) override {
    bool translated = before.size() == after.size();
    for (size_t i = 0; translated && i < before.size(); ++i) {
      translated = after[i] == table[before[i]];
    }
    if (!translated) return Status(StatusCode::InvalidData, "The noted bytes do not translate.");
    Noted.emplace_back(offset, offset + static_cast<int64_t>(before.size()));
    return Status::Ok();
  }
  Status Flush() override {
    if (Status written = WriteNoted(); !written) return written;
    return SyncWritten();
  }
  Status WriteNoted() override {
    Written = Noted.size();
    return Status::Ok();
  }
  Status SyncWritten() override {
    if (FileFaults::Fail(FileOp::Sync, "notes")) {
      return Status(StatusCode::WriteFailed, "Cannot flush the notes.");
    }
    Flushed = Written;
    return Status::Ok();
  }
  bool FlushedBefore(int64_t at) const {
    for (size_t n = 0; n < Flushed; ++n) {
      if (Noted[n].first <= at && at < Noted[n].second) return true;
    }
    return false;
  }

  std::vector<std::pair<int64_t, int64_t>> Noted;
  size_t Written = 0;  // of Noted, put in the log's file
  size_t Flushed = 0;  // of those, made safe
};

// A rewrite with a change log reads on one thread and notes, flushes and writes on another. A read,
// write or flush that fails anywhere ends it as the one-thread rewrite would: every byte written
// was noted and flushed first, the images it reports rewritten are, and the message says so.
TEST_F(LibraryRemap, AJournaledRewriteStopsWhereverAReadWriteOrFlushFails) {
  constexpr int64_t kChunk = 4096;  // about 20 chunks: flushes of 8 chunks each
  std::vector<TestRecord> records;
  for (int k = 0; k < 30; ++k) {
    records.push_back(PatternRecord(static_cast<uint16_t>(20 + k), static_cast<uint16_t>(60 - k),
                                    static_cast<uint8_t>(k)));
  }
  ColourMapping reverse;
  for (int v = 0; v < 256; ++v) reverse.Add(static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v));
  const Bytes original = test::LibraryBytes(2, records);
  const std::vector<int64_t> offsets = test::RecordOffsets(2, records);
  const std::string path = test::WriteTestLibrary(FDir.File("journaled.wil"), 2, records);
  const LibraryIndex index = IndexOf(path, 2);
  // The rewrite of a fresh copy of the library, with the n-th operation of a kind failing (none
  // when n is 0); the operations of each kind it made are counted in `counts`.
  std::map<FileOp, int64_t> counts;
  const auto rewrite = [&](MemoryLog& log, FileOp op, int64_t n) {
    test::WriteFileBytes(path, original);
    FileStream library;
    EXPECT_TRUE(library.Open(path, FileMode::ReadWrite).IsOk());
    if (n > 0) {
      FileFaults::Arm(op, n);
    } else {
      FileFaults::Disarm();
    }
    const RemapResult result =
        RemapLibrary(library, 2, index.Offsets, 0, 29, reverse, nullptr, &log, kChunk);
    for (const FileOp kind : {FileOp::Read, FileOp::Write, FileOp::Sync}) {
      counts[kind] = FileFaults::Count(kind);
    }
    FileFaults::Disarm();
    return result;
  };
  MemoryLog whole;
  const RemapResult done = rewrite(whole, FileOp::Read, 0);
  ASSERT_TRUE(done.Outcome.IsOk()) << done.Outcome.Message();
  EXPECT_EQ(test::ReadFileBytes(path), Expected(2, records, 0, 29, reverse));
  EXPECT_EQ(whole.Flushed, whole.Noted.size());
  const std::map<FileOp, int64_t> made = counts;
  for (const auto& [op, count] : made) {
    ASSERT_GE(count, 2);
    for (int64_t n = 1; n <= count; ++n) {
      SCOPED_TRACE("operation " + std::to_string(static_cast<int>(op)) + ", " + std::to_string(n) +
                   " of " + std::to_string(count));
      MemoryLog log;
      const RemapResult result = rewrite(log, op, n);
      ASSERT_FALSE(result.Outcome.IsOk());
      const Bytes now = test::ReadFileBytes(path);
      for (size_t at = 0; at < now.size(); ++at) {
        if (now[at] != original[at]) {
          ASSERT_TRUE(log.FlushedBefore(static_cast<int64_t>(at))) << "byte " << at;
        }
      }
      // The images reported rewritten are, byte for byte.
      const int done = result.ImagesDone;
      const Bytes expected = Expected(2, records, 0, done - 1, reverse);
      const auto end = static_cast<size_t>(offsets[static_cast<size_t>(done)]);
      EXPECT_TRUE(std::equal(now.begin(), now.begin() + static_cast<long>(end), expected.begin()));
      const std::string howFar =
          (done == 0 ? std::string()
                     : " Rewritten: " +
                           (done == 1 ? std::string("image 0")
                                      : "images 0 to " + std::to_string(done - 1)) +
                           ".") +
          " Not rewritten, or only in part: " +
          (done == 29 ? std::string("image 29") : "images " + std::to_string(done) + " to 29") +
          ".";
      const std::string& message = result.Outcome.Message();
      EXPECT_TRUE(message.size() > howFar.size() &&
                  message.compare(message.size() - howFar.size(), howFar.size(), howFar) == 0)
          << message;
    }
  }
}

TEST_F(LibraryRemap, ALibraryHeldElsewhereIsTheOpenFailureAndNothingIsWritten) {
  const std::vector<TestRecord> records = {PatternRecord(4, 4, 0)};
  const std::string path = test::WriteTestLibrary(FDir.File("held.wil"), 1, records);
  const LibraryIndex index = IndexOf(path, 1);
  FileStream holder;
  ASSERT_TRUE(holder.Open(path, FileMode::Read).IsOk());

  const RemapResult result = RemapLibrary(path, 1, index.Offsets, 0, 0, Mapping({{0, 1}}));
  EXPECT_EQ(result.Outcome.Code(), StatusCode::OpenFailed);
  EXPECT_EQ(
      result.Outcome.Message(),
      "Cannot open file " + path + ". The file is in use by another program or another window.");
  EXPECT_TRUE(holder.Close());
  EXPECT_EQ(test::ReadFileBytes(path), test::LibraryBytes(1, records));

  // An image the index does not hold is refused before the file is opened.
  FileFaults::Disarm();
  EXPECT_EQ(RemapLibrary(path, 1, index.Offsets, 0, 1, Mapping({{0, 1}})).Outcome.Message(),
            "Range must be valid!");
  EXPECT_EQ(FileFaults::Count(FileOp::Open), 0);
}

TEST(RemapRange, NumericFirstThenWithinTheLibrary) {
  const struct {
    const char* Start;
    const char* End;
    const char* Message;  // nullptr: passes
    ImageRange Range;
  } cases[] = {
      {"0", "9", nullptr, {0, 9}},
      {"5", "3", nullptr, {5, 3}},  // accepted; the rewrite then does nothing
      {"9", "9", nullptr, {9, 9}},
      {"abc", "9", "Range must be numeric!", {}},
      {"0", "", "Range must be numeric!", {}},
      {"", "3", "Range must be numeric!", {}},
      {"1x", "99", "Range must be numeric!", {}},
      {"0", "10", "Range must be valid!", {}},  // one past the last image
      {"-1", "3", "Range must be valid!", {}},
      {"-1", "10", "Range must be valid!", {}},
  };
  for (const auto& c : cases) {
    ImageRange range{-7, -7};
    const Status status = CheckRemapRange(c.Start, c.End, 9, range);
    if (c.Message == nullptr) {
      EXPECT_TRUE(status.IsOk()) << c.Start << ".." << c.End;
      EXPECT_EQ(range.Start, c.Range.Start);
      EXPECT_EQ(range.End, c.Range.End);
    } else {
      EXPECT_EQ(status.Code(), StatusCode::Refused) << c.Start << ".." << c.End;
      EXPECT_EQ(status.Message(), c.Message) << c.Start << ".." << c.End;
      EXPECT_EQ(range.Start, -7);
    }
  }
}

}  // namespace
}  // namespace vorl
