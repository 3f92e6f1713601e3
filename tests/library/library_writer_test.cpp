/*
 * Builds library and index files through the writer functions and compares them byte for byte with
 * what the test helpers produce on their own. BuildWithWriter takes both headers from source
 * files, sets the count in them, writes them out and then appends the records. The offset that
 * WriteRecord reports for a record becomes its four-byte index entry, so the library header has to
 * be written before the first record.
 */
#include <gtest/gtest.h>

#include <vector>

#include "library/library_writer.h"
#include "platform/little_endian.h"
#include "support/test_library.h"
#include "support/test_pictures.h"

namespace vorl {
namespace {

using test::Bytes;
using test::PatternRecord;
using test::PictureOf;
using test::TempDir;
using test::TestRecord;

// Mixes two kinds of empty record (0 by 0 and 0 by 7) with widths 6, 3, 1 and 17, none a multiple
// of four, so that row padding written by mistake would show. The last record holds the extremes
// of a signed 16-bit placement.
std::vector<TestRecord> SampleRecords() {
  return {PatternRecord(6, 2, 1, -12, 3),
          PatternRecord(3, 5, 40, 0, -1),
          PatternRecord(0, 0),
          PatternRecord(1, 1, 9),
          PatternRecord(0, 7),
          PatternRecord(17, 9, 200, 32767, -32768)};
}

// Builds a library and its index with the writer, taking the headers from the helper's files.
void BuildWithWriter(const TempDir& dir, int type, const std::vector<TestRecord>& records,
                     uint32_t count) {
  const LibraryLayout layout = LayoutOf(type);
  // Each source file carries one record's data past its header, so a header read too long would
  // push foreign bytes into the new files.
  test::WriteFileBytes(dir.File("source.wil"), test::LibraryBytes(type, {PatternRecord(2, 2)}));
  test::WriteFileBytes(dir.File("source.wix"), test::IndexBytes(type, {PatternRecord(2, 2)}));
  FileStream sourceLibrary;
  FileStream sourceIndex;
  ASSERT_TRUE(sourceLibrary.Open(dir.File("source.wil"), FileMode::Read));
  ASSERT_TRUE(sourceIndex.Open(dir.File("source.wix"), FileMode::Read));
  std::vector<uint8_t> libraryHeader;
  std::vector<uint8_t> indexHeader;
  ASSERT_TRUE(ReadHeaderBytes(sourceLibrary, layout.LibraryHeaderSize, libraryHeader));
  ASSERT_TRUE(ReadHeaderBytes(sourceIndex, layout.IndexHeaderSize, indexHeader));

  FileStream library;
  FileStream index;
  ASSERT_TRUE(library.Open(dir.File("new.wil"), FileMode::Create));
  ASSERT_TRUE(index.Open(dir.File("new.wix"), FileMode::Create));
  // The count is set in the buffers before they are written, so neither stream has to seek back
  // once the records are out.
  SetImageCount(libraryHeader, count);
  SetImageCount(indexHeader, count);
  ASSERT_TRUE(library.Write(libraryHeader.data(), static_cast<int64_t>(libraryHeader.size())));
  ASSERT_TRUE(index.Write(indexHeader.data(), static_cast<int64_t>(indexHeader.size())));
  for (const TestRecord& record : records) {
    // If WriteRecord left this unset, the index entry would become 0xFFFFFFFF and the comparison
    // with IndexBytes would fail.
    int64_t offset = -1;
    ASSERT_TRUE(WriteRecord(library, type, PictureOf(record), record.X, record.Y, offset));
    uint8_t entry[4];
    StoreLE<uint32_t>(entry, static_cast<uint32_t>(offset));
    ASSERT_TRUE(index.Write(entry, 4));
  }
}

TEST(LibraryWriter, OutputEqualsAnIndependentlyWrittenLibrary) {
  for (int type : {1, 2}) {
    TempDir dir;
    const std::vector<TestRecord> records = SampleRecords();
    BuildWithWriter(dir, type, records, static_cast<uint32_t>(records.size()));
    EXPECT_EQ(test::ReadFileBytes(dir.File("new.wil")), test::LibraryBytes(type, records))
        << "type " << type;
    EXPECT_EQ(test::ReadFileBytes(dir.File("new.wix")), test::IndexBytes(type, records))
        << "type " << type;
  }
}

TEST(LibraryWriter, SetImageCountReplacesOnlyTheCount) {
  TempDir dir;
  // The four bytes of the count all differ, so a wrong byte order shows: in the file they stand as
  // 04 03 02 01 from offset 44.
  BuildWithWriter(dir, 2, {}, 0x01020304);
  Bytes expected = test::LibraryBytes(2, {}, 0x01020304);
  EXPECT_EQ(test::ReadFileBytes(dir.File("new.wil")), expected);
  const Bytes index = test::ReadFileBytes(dir.File("new.wix"));
  // With no records there are no entries, so the file is exactly the type 2 index header.
  ASSERT_EQ(index.size(), 52u);
  EXPECT_EQ(LoadLE<uint32_t>(index.data() + 44), 0x01020304u);
  EXPECT_EQ(index, test::IndexBytes(2, {}, 0x01020304));
}

TEST(LibraryWriter, ShortSourceHeaderFails) {
  TempDir dir;
  // 30 bytes are fewer than the 48 asked for below, and a partly filled header must not pass as a
  // success.
  test::WriteFileBytes(dir.File("short.wix"), Bytes(30, 1));
  FileStream source;
  ASSERT_TRUE(source.Open(dir.File("short.wix"), FileMode::Read));
  std::vector<uint8_t> header;
  const Status status = ReadHeaderBytes(source, 48, header);
  EXPECT_EQ(status.Code(), StatusCode::ReadFailed);
  EXPECT_NE(status.Message().find(dir.File("short.wix")), std::string::npos);
}

TEST(LibraryWriter, RecordOffsetsFollowTheStreamPosition) {
  TempDir dir;
  FileStream out;
  ASSERT_TRUE(out.Open(dir.File("out.wil"), FileMode::Create));
  // Skips the room of a type 2 library header without writing it; the first offset must then be
  // 1084, not 0.
  out.Seek(1084);
  int64_t first = 0;
  int64_t second = 0;
  ASSERT_TRUE(WriteRecord(out, 2, PictureOf(PatternRecord(5, 3)), 0, 0, first));
  ASSERT_TRUE(WriteRecord(out, 2, PictureOf(PatternRecord(1, 1)), 0, 0, second));
  EXPECT_EQ(first, 1084);
  // The first record takes a 12-byte head and 5 * 3 = 15 pixel bytes, so the second starts at 1111
  // and ends at 1111 + 12 + 1 = 1124.
  EXPECT_EQ(second, 1084 + 12 + 15);
  EXPECT_EQ(out.Position(), second + 12 + 1);
}

}  // namespace
}  // namespace vorl
