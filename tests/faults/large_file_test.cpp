// Libraries past 2 and 4 GiB, made sparse: only the record heads are written, so the test writes
// a few kilobytes however large the file is.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "builder/library_merge.h"
#include "library/library_file.h"
#include "library/library_format.h"
#include "library/library_walk.h"
#include "library/record_loader.h"
#include "platform/file_faults.h"
#include "platform/file_stream.h"
#include "platform/little_endian.h"
#include "support/run_wil.h"
#include "support/temp_dir.h"
#include "support/test_library.h"

namespace vorl::test {
namespace {

// 65535 x 32769 pixels: 2 GiB and a little more per record.
constexpr int64_t kBigPixels = int64_t{65535} * 32769;
constexpr int64_t kFirst = 1080;
constexpr int64_t kSecond = kFirst + 8 + kBigPixels;  // past 2 GiB
constexpr int64_t kThird = kSecond + 8 + kBigPixels;  // past 4 GiB
constexpr int64_t kEnd = kThird + 8 + 12;

// Writes the three record heads (and the last record's 4 x 3 pixels 1..12) of a type-1 library
// whose first two records are 65535 x 32769. False when the file system cannot hold such a file.
bool WriteSparseLibrary(const std::string& path) {
  WriteFileBytes(path, LibraryBytes(1, {}));
  FileStream file;
  if (!file.Open(path, FileMode::ReadWrite)) return false;
  auto head = [&file](int64_t at, RecordHead fields) {
    uint8_t bytes[kRecordHeadBytes];
    EncodeRecordHead(fields, bytes);
    return file.WriteAt(at, bytes, kRecordHeadBytes).IsOk();
  };
  uint8_t pixels[12];
  for (int i = 0; i < 12; ++i) pixels[i] = static_cast<uint8_t>(i + 1);
  return head(kFirst, {65535, 32769, 1, 2}) && head(kSecond, {65535, 32769, -3, 4}) &&
         head(kThird, {4, 3, 5, -6}) && file.WriteAt(kThird + 8, pixels, 12).IsOk();
}

class LargeLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WriteSparseLibrary(FPath)) GTEST_SKIP() << "no file of " << kEnd << " bytes here";
    struct stat info {};
    ASSERT_EQ(::stat(FPath.c_str(), &info), 0);
    ASSERT_EQ(info.st_size, kEnd);
    if (info.st_blocks * 512 > (int64_t{64} << 20)) {
      GTEST_SKIP() << "this file system does not keep files sparse";
    }
  }

  TempDir FDir;
  std::string FPath = FDir.File("big.wil");
};

TEST_F(LargeLibrary, OpeningWalksOnlyTheHeadsAndKeeps64BitOffsets) {
  FileFaults::Disarm();  // counts from here
  const auto started = std::chrono::steady_clock::now();
  FileStream library;
  int type = 0;
  ASSERT_TRUE(OpenLibraryStream(FPath, FileMode::Read, library, type));
  LibraryIndex index;
  ASSERT_TRUE(WalkLibrary(library, type, index));
  const auto took = std::chrono::steady_clock::now() - started;
  // The mark and one short read per head: the 4 GiB of pixels are stepped over, not read.
  EXPECT_LE(FileFaults::Count(FileOp::Read), 4);
  EXPECT_LT(took, std::chrono::seconds(1));

  ASSERT_EQ(index.LastIndex, 2);
  EXPECT_EQ(index.Offsets[1], kFirst);
  EXPECT_EQ(index.Offsets[2], kSecond);
  EXPECT_EQ(index.Offsets[3], kThird);
  EXPECT_GT(index.Offsets[3], int64_t{1} << 32);
  EXPECT_EQ(index.Widths[2], 65535);
  EXPECT_EQ(index.PlacementX[2], -3);
  EXPECT_EQ(index.PlacementY[3], -6);

  // The record past 4 GiB loads from its true offset: the bottom row holds pixels 1..4.
  Bitmap8 picture;
  EXPECT_TRUE(LoadRecordPicture(library, type, index, 3, false, picture));
  ASSERT_EQ(picture.Width(), 4);
  ASSERT_EQ(picture.Height(), 3);
  EXPECT_EQ(picture.Pixel(0, 2), 1);
  EXPECT_EQ(picture.Pixel(3, 0), 12);
  // Records too large to show load as empty pictures, without reading their 2 GiB.
  const int64_t readsBefore = FileFaults::Count(FileOp::Read);
  EXPECT_TRUE(LoadRecordPicture(library, type, index, 2, false, picture));
  EXPECT_TRUE(picture.Empty());
  EXPECT_EQ(FileFaults::Count(FileOp::Read), readsBefore);
}

TEST_F(LargeLibrary, InfoPrintsThe64BitOffsets) {
  const test::RunResult run = test::RunWil(FDir, {"info", FPath});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out,
            "type 1\nrecords 3\n"
            "0\t1080\t65535\t32769\t1\t2\n"
            "1\t" +
                std::to_string(kSecond) +
                "\t65535\t32769\t-3\t4\n"
                "2\t" +
                std::to_string(kThird) + "\t4\t3\t5\t-6\n");
}

TEST_F(LargeLibrary, MergeWithoutAnIndexAppendsPast4GiB) {
  // No index file beside it, so no 32-bit entry limits where the new record may start.
  WriteTestLibrary(FDir.File("small.wil"), 1, {PatternRecord(2, 2, 50, 7, 8)});
  FileStream library;
  int type = 0;
  ASSERT_TRUE(OpenLibraryStream(FPath, FileMode::ReadWrite, library, type));
  const MergeResult result = MergeLibrary(library, type, FPath, FDir.File("small.wil"));
  ASSERT_EQ(result.Outcome, MergeOutcome::Merged) << result.Message;
  EXPECT_EQ(library.Size(), kEnd + 8 + 4);

  LibraryIndex index;
  ASSERT_TRUE(WalkLibrary(library, type, index));
  ASSERT_EQ(index.LastIndex, 3);
  EXPECT_EQ(index.Offsets[4], kEnd);
  EXPECT_EQ(index.PlacementX[4], 7);
  Bitmap8 picture;
  EXPECT_TRUE(LoadRecordPicture(library, type, index, 4, false, picture));
  EXPECT_EQ(picture.Pixel(0, 1), 50);  // the bottom row's first pixel
  uint8_t count[4];
  ASSERT_EQ(library.ReadAt(kImageCountOffset, count, 4), 4);
  EXPECT_EQ(LoadLE<uint32_t>(count), 4u);
}

}  // namespace
}  // namespace vorl::test
