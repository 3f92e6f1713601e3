/*
 * Pins down how byte 0 picks a library's type, how long each type's headers are and how eight
 * bytes map to the fields of a record head. The file tests then write small files to a temporary
 * folder, open them with OpenLibraryStream and check the type, stream mode or status that comes
 * back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "library/library_file.h"
#include "library/library_format.h"
#include "support/temp_dir.h"

namespace vorl {
namespace {

using test::Bytes;
using test::TempDir;
using test::WriteFileBytes;

TEST(LibraryFormat, TypeComesFromByteZero) {
  // The neighbours 0x18 and 0x1A are listed so that a range check in place of an exact match on
  // 0x19 would fail.
  const struct {
    uint8_t mark;
    int type;
  } cases[] = {{0x19, 2}, {0x00, 1}, {0x18, 1}, {0x1A, 1}, {0x01, 1}, {0xFF, 1}};
  for (const auto& c : cases) EXPECT_EQ(LibraryTypeFromMark(c.mark), c.type) << int(c.mark);
}

TEST(LibraryFormat, LayoutOfEachType) {
  const LibraryLayout one = LayoutOf(1);
  EXPECT_EQ(one.Type, 1);
  EXPECT_EQ(one.LibraryHeaderSize, 1080);
  EXPECT_EQ(one.IndexHeaderSize, 48);
  EXPECT_EQ(one.RecordHeaderSize, 8);
  const LibraryLayout two = LayoutOf(2);
  EXPECT_EQ(two.Type, 2);
  EXPECT_EQ(two.LibraryHeaderSize, 1084);
  EXPECT_EQ(two.IndexHeaderSize, 52);
  EXPECT_EQ(two.RecordHeaderSize, 12);
}

TEST(LibraryFormat, RecordHeadIsLittleEndianWithSignedPlacement) {
  // F4 FF is 0xFFF4, or 65524, which as a signed value is 65524 - 65536 = -12; 05 80 is 0x8005,
  // giving 32773 - 65536 = -32763.
  const uint8_t bytes[kRecordHeadBytes] = {0x06, 0x00, 0x34, 0x12, 0xF4, 0xFF, 0x05, 0x80};
  const RecordHead head = DecodeRecordHead(bytes);
  EXPECT_EQ(head.Width, 6);
  EXPECT_EQ(head.Height, 0x1234);
  EXPECT_EQ(head.PlacementX, -12);
  EXPECT_EQ(head.PlacementY, -32763);

  uint8_t encoded[kRecordHeadBytes] = {};
  EncodeRecordHead(head, encoded);
  EXPECT_EQ(0, std::memcmp(encoded, bytes, sizeof bytes));

  const uint8_t widest[kRecordHeadBytes] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80};
  const RecordHead extremes = DecodeRecordHead(widest);
  EXPECT_EQ(extremes.Width, 65535);
  EXPECT_EQ(extremes.Height, 65535);
  EXPECT_EQ(extremes.PlacementX, 32767);
  EXPECT_EQ(extremes.PlacementY, -32768);
}

TEST(LibraryFile, OpenDecidesTheTypeInEveryMode) {
  TempDir dir;
  // An empty file has no byte 0 to read, yet it opens and counts as type 1.
  const struct {
    Bytes content;
    int type;
  } cases[] = {{{0x19, 1, 2, 3}, 2}, {{0x18, 1, 2, 3}, 1}, {{0x00}, 1}, {{}, 1}};
  for (const auto& c : cases) {
    const std::string path = dir.File("lib.wil");
    WriteFileBytes(path, c.content);
    // The file is written once for the three modes, so an open that emptied it before reading byte
    // 0 would report type 1 where 2 is expected.
    for (FileMode mode : {FileMode::Read, FileMode::ReadWrite, FileMode::Write}) {
      FileStream stream;
      int type = 0;
      ASSERT_TRUE(OpenLibraryStream(path, mode, stream, type));
      EXPECT_EQ(type, c.type) << c.content.size() << " bytes, mode " << int(mode);
      EXPECT_TRUE(stream.IsOpen());
      EXPECT_EQ(stream.Mode(), mode);
    }
  }
}

TEST(LibraryFile, MissingOrHeldFileFails) {
  TempDir dir;
  FileStream stream;
  int type = 0;
  const Status missing = OpenLibraryStream(dir.File("none.wil"), FileMode::Read, stream, type);
  EXPECT_EQ(missing.Code(), StatusCode::OpenFailed);
  EXPECT_NE(missing.Message().find(dir.File("none.wil")), std::string::npos);

  const std::string path = dir.File("held.wil");
  WriteFileBytes(path, {0x19});
  // Stays in scope to the end of the test, so the file is still held when the second open asks
  // merely to read it.
  FileStream holder;
  ASSERT_TRUE(holder.Open(path, FileMode::ReadWrite));
  EXPECT_FALSE(OpenLibraryStream(path, FileMode::Read, stream, type));
}

TEST(LibraryFile, ErrorOpeningText) {
  EXPECT_EQ(ErrorOpeningText("/data/Hum.wil"), "Error opening /data/Hum.wil");
  EXPECT_EQ(ErrorOpeningText("/data/Hum.wil", "It is a folder, not a file."),
            "Error opening /data/Hum.wil\nIt is a folder, not a file.");
}

}  // namespace
}  // namespace vorl
