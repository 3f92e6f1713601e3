/*
 * Pins the names and folders that exported images get, and the text of the placement files beside
 * them. The path functions are compared with tables of literal results, and the folder counter
 * with a closed formula, image by image. Placement text is checked in both directions: the bytes
 * that a write leaves on disk, then the values and validity flags that come back from a parse or
 * from reading a file.
 */
#include <gtest/gtest.h>

#include <string>

#include "exchange/file_naming.h"
#include "exchange/placement_file.h"
#include "support/temp_dir.h"

namespace vorl {
namespace {

// The sign counts as one of the six characters: -1 has two, so four zeros go in front and give
// "0000-1". Longer numbers are not cut.
TEST(FormatFileName, PadsToSixWithZerosInFrontOfTheSign) {
  const struct {
    int32_t number;
    const char* name;
  } cases[] = {
      {0, "000000"},      {123, "000123"},      {99999, "099999"},
      {123456, "123456"}, {1234567, "1234567"}, {-1, "0000-1"},
      {-1234, "0-1234"},  {-12345, "-12345"},   {-2147483647 - 1, "-2147483648"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFileName(c.number), c.name) << c.number;
}

// Four characters go whatever they are; the dot is not looked for. "shot.bitmap" loses "tmap" and
// keeps "shot.bi", while "a.b" is shorter than four and leaves an empty name, not a damaged
// folder.
TEST(PlacementFilePath, PlacementsFolderAndNameWithoutLastFourCharacters) {
  const struct {
    const char* bitmap;
    const char* placement;
  } cases[] = {
      {"/work/000123.bmp", "/work/Placements/000123.txt"},
      {"/work/hero.png", "/work/Placements/hero.txt"},
      {"shot.bitmap", "Placements/shot.bi.txt"},
      {"/work/a.b", "/work/Placements/.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(PlacementFilePath(c.bitmap), c.placement) << c.bitmap;
  EXPECT_EQ(PlacementFolder("/work/000123.bmp"), "/work/Placements");
}

TEST(JoinPath, OneSeparatorBetweenFolderAndName) {
  EXPECT_EQ(JoinPath("/out", "0"), "/out/0");
  EXPECT_EQ(JoinPath("/", "0"), "/0");
  EXPECT_EQ(JoinPath("/out/", "12"), "/out/12");
}

// The folder of image k of a range of imageCount images, in closed form.
int FolderOf(int64_t k, int64_t imageCount) {
  return imageCount > 32766 ? static_cast<int>(k / 255) : 0;
}

// The counter's folder after stepping to image k.
int CounterFolder(int64_t k, int64_t imageCount) {
  ExportFolderCounter counter(imageCount);
  // The first Next() steps to image 0, so reaching image k takes k + 1 calls.
  for (int64_t i = 0; i <= k; ++i) counter.Next();
  return counter.Folder();
}

TEST(ExportFolderCounter, OneFolderUpTo32766ImagesElse255PerFolder) {
  const struct {
    int64_t imageCount;
    int64_t k;
    int folder;
  } cases[] = {
      {32766, 0, 0},   {32766, 255, 0}, {32766, 32765, 0}, {32767, 0, 0},       {32767, 254, 0},
      {32767, 255, 1}, {32767, 509, 1}, {32767, 510, 2},   {32767, 32766, 128}, {65535, 65534, 256},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CounterFolder(c.k, c.imageCount), c.folder) << c.k << " of " << c.imageCount;
  }
  // Image by image the counter agrees with the closed form and announces each new folder once.
  for (int64_t count : {int64_t{32766}, int64_t{32767}, int64_t{40000}}) {
    ExportFolderCounter counter(count);
    // Folder 0 is not announced, so the count starts at 0 and equals the folder number after each
    // announcement.
    int opened = 0;
    for (int64_t k = 0; k < count; ++k) {
      if (counter.Next()) {
        ++opened;
        ASSERT_EQ(counter.Folder(), opened) << k;
      }
      ASSERT_EQ(counter.Folder(), FolderOf(k, count)) << k << " of " << count;
    }
    // Catches a folder change that Next() did not report: for 40000 images the last is 39999, and
    // 39999 / 255 gives 156 announcements.
    EXPECT_EQ(opened, FolderOf(count - 1, count));
  }
}

TEST(PlacementFile, ExactBytes) {
  const struct {
    int16_t x, y;
    const char* text;
  } cases[] = {
      {-12, 7, "\x2D\x31\x32\x0D\x0A\x37"},
      {0, 0, "\x30\x0D\x0A\x30"},
      {-32768, 32767, "-32768\r\n32767"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(PlacementText(c.x, c.y), c.text);
    // Each round writes to the same path, so the 4 bytes of "0\r\n0" must fully replace the 6
    // bytes before them.
    const std::string path = dir.File("p.txt");
    ASSERT_TRUE(WritePlacementFile(path, c.x, c.y));
    const test::Bytes bytes = test::ReadFileBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.text);
  }
}

TEST(PlacementFile, CreationFailureNamesTheFile) {
  test::TempDir dir;
  const std::string path = dir.File("missing/p.txt");
  const Status status = WritePlacementFile(path, 1, 2);
  EXPECT_EQ(status.Code(), StatusCode::CreateFailed);
  // rfind with position 0 is a prefix test; the text after the file name is left open.
  EXPECT_EQ(status.Message().rfind("Cannot create file " + path + ". ", 0), 0u) << status.Message();
}

TEST(PlacementFile, ParsesXThenY) {
  const struct {
    const char* name;
    std::string text;
    bool xValid, yValid;
    // Compared only where the flag is true; the zeros in invalid rows are fillers. Numbers beyond
    // 16 bits wrap: 70000 - 65536 = 4464 and -40000 + 65536 = 25536.
    int16_t x, y;
  } cases[] = {
      {"written form", "12\r\n-3", true, true, 12, -3},
      {"leading blanks", " 12\r\n 7", true, true, 12, 7},
      {"line break after Y", "12\r\n-3\r\n", true, false, 12, 0},
      {"no CR gives an empty X", "12\n-3", false, false, 0, 0},
      {"empty", "", false, false, 0, 0},
      {"nothing after CR LF", "5\r\n", true, false, 5, 0},
      {"CR at the end", "5\r", true, false, 5, 0},
      {"byte after CR skipped unchecked", "5\rZ9", true, true, 5, 9},
      {"low 16 bits", "70000\r\n-40000", true, true, 4464, 25536},
      {"hexadecimal forms", "$1F\r\nx10", true, true, 31, 16},
      {"plus sign", "+4\r\n0x7FFF", true, true, 4, 32767},
      {"trailing blank", "4 \r\n1", false, false, 0, 0},
      {"out of 32-bit range", "2147483648\r\n1", false, false, 0, 0},
  };
  for (const auto& c : cases) {
    const PlacementRead read = ParsePlacementText(c.text);
    EXPECT_EQ(read.XValid, c.xValid) << c.name;
    EXPECT_EQ(read.YValid, c.yValid) << c.name;
    EXPECT_EQ(read.Valid(), c.xValid && c.yValid) << c.name;
    if (c.xValid) {
      EXPECT_EQ(read.X, c.x) << c.name;
    }
    if (c.yValid) {
      EXPECT_EQ(read.Y, c.y) << c.name;
    }
  }
}

TEST(PlacementFile, ReadsSmallFilesOnly) {
  test::TempDir dir;
  ASSERT_TRUE(WritePlacementFile(dir.File("p.txt"), -12, 7));
  const PlacementRead read = ReadPlacementFile(dir.File("p.txt"));
  EXPECT_TRUE(read.Valid());
  EXPECT_EQ(read.X, -12);
  EXPECT_EQ(read.Y, 7);

  EXPECT_FALSE(ReadPlacementFile(dir.File("missing.txt")).XValid);
  EXPECT_FALSE(ReadPlacementFile(dir.Path()).XValid);  // a folder
  // Valid text padded with blanks is still refused when it is larger than a placement file can be.
  std::string padded(static_cast<size_t>(kMaxPlacementFileBytes), ' ');
  // Leading blanks are valid to the parser, so only the size, four bytes over the limit, can cause
  // the refusal.
  padded += "1\r\n2";
  test::WriteFileBytes(dir.File("big.txt"), test::Bytes(padded.begin(), padded.end()));
  EXPECT_FALSE(ReadPlacementFile(dir.File("big.txt")).XValid);
}

}  // namespace
}  // namespace vorl
