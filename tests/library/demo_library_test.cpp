/*
 * Writes the demo library into a temporary folder, reads it back through the stream, walk and
 * record loader, and compares what they report with the raw bytes of both files and with fixed
 * expectations. The order matters: opening yields the type, walking with that type fills the
 * index, and the checks then rely on that index. Slots in the index count from 1 while images
 * count from 0, so image n sits in slot n + 1.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "library/demo_library.h"
#include "library/library_file.h"
#include "library/library_format.h"
#include "library/library_walk.h"
#include "library/record_loader.h"
#include "platform/little_endian.h"
#include "support/test_library.h"

namespace vorl {
namespace {

using test::Bytes;
using test::TempDir;

TEST(DemoLibrary, WalksAndEveryRecordLoads) {
  for (int type : {1, 2}) {
    SCOPED_TRACE(type);
    TempDir dir;
    ASSERT_TRUE(WriteDemoLibrary(dir.File("demo.wil"), dir.File("demo.wix"), type));

    FileStream library;
    int detected = 0;
    // The type is found from the file itself, so a wrong mark in the header shows here before the
    // walk depends on it.
    ASSERT_TRUE(OpenLibraryStream(dir.File("demo.wil"), FileMode::Read, library, detected));
    EXPECT_EQ(detected, type);
    LibraryIndex index;
    ASSERT_TRUE(WalkLibrary(library, detected, index));
    const int count = index.LastIndex + 1;
    EXPECT_GE(count, 24);

    const LibraryLayout layout = LayoutOf(type);
    const Bytes libraryBytes = test::ReadFileBytes(dir.File("demo.wil"));
    const Bytes indexBytes = test::ReadFileBytes(dir.File("demo.wix"));
    // Both headers hold the number of images at byte 44. The index file must then be exactly its
    // header and four bytes for each image, with nothing after them.
    EXPECT_EQ(LoadLE<uint32_t>(libraryBytes.data() + 44), static_cast<uint32_t>(count));
    ASSERT_EQ(indexBytes.size(), static_cast<size_t>(layout.IndexHeaderSize + int64_t{4} * count));
    EXPECT_EQ(LoadLE<uint32_t>(indexBytes.data() + 44), static_cast<uint32_t>(count));

    std::set<std::pair<int, int>> sizes;
    int oddWidths = 0;
    int placed = 0;
    int withClearAndColour = 0;
    for (int slot = 1; slot <= count; ++slot) {
      const auto s = static_cast<size_t>(slot);
      // Entries in the index file count from 0, so slot 1 is compared with the four bytes right
      // after the header and slot 3 with those 8 bytes further on.
      EXPECT_EQ(LoadLE<uint32_t>(indexBytes.data() + layout.IndexHeaderSize + size_t{4} * (s - 1)),
                static_cast<uint32_t>(index.Offsets[s]));
      const int width = index.Widths[s];
      const int height = index.Heights[s];
      sizes.insert({width, height});
      oddWidths += width % 2;
      // Counts an image only when both coordinates are nonzero: one placed at (-99, 0) adds
      // nothing.
      placed += index.PlacementX[s] != 0 && index.PlacementY[s] != 0;

      Bitmap8 picture;
      EXPECT_TRUE(LoadRecordPicture(library, type, index, slot, false, picture));
      // The pixel loops below run to the index's width and height, so a picture of another size
      // has to stop the test first.
      ASSERT_EQ(picture.Width(), width);
      ASSERT_EQ(picture.Height(), height);
      bool clear = false;
      bool colour = false;
      for (int y = 0; y < height; ++y) {
        // The conditional picks which flag to set: pixel value 0 counts as clear, any other as
        // colour. A 0 by 0 picture sets neither and so is not counted below.
        for (int x = 0; x < width; ++x) (picture.Pixel(x, y) == 0 ? clear : colour) = true;
      }
      withClearAndColour += clear && colour;
    }
    // The last record ends the file.
    const auto last = static_cast<size_t>(count);
    // One byte per pixel and no padding after the last row: a last record of 31 by 47 would end
    // 1457 bytes after its record header.
    EXPECT_EQ(static_cast<int64_t>(libraryBytes.size()),
              index.Offsets[last] + layout.RecordHeaderSize +
                  int64_t{index.Widths[last]} * index.Heights[last]);
    for (const std::pair<int, int>& size : {std::pair{1, 1}, {4, 1}, {0, 0}, {200, 150}, {8, 8}}) {
      EXPECT_TRUE(sizes.count(size)) << size.first << "x" << size.second;
    }
    EXPECT_GE(oddWidths, 3);
    EXPECT_GE(placed, 10);
    EXPECT_GE(withClearAndColour, 3);
  }
}

// The demo's first images keep their numbers: other tests and the README refer to them.
TEST(DemoLibrary, EarlierImagesKeepTheirNumbersAndTheAnimationsLineUp) {
  TempDir dir;
  ASSERT_TRUE(WriteDemoLibrary(dir.File("demo.wil"), dir.File("demo.wix"), 2));
  FileStream library;
  int type = 0;
  ASSERT_TRUE(OpenLibraryStream(dir.File("demo.wil"), FileMode::Read, library, type));
  LibraryIndex index;
  ASSERT_TRUE(WalkLibrary(library, type, index));
  // Width, height, placement x and placement y of images 0 to 33, in order. A new image put among
  // them would shift all later rows.
  const int heads[][4] = {
      {64, 64, -32, -32},     {1, 1, 0, 0},        {96, 48, -48, -24},   {33, 33, -16, -16},
      {200, 150, -100, -120}, {4, 1, 0, 0},        {0, 0, 0, 0},         {40, 40, -20, -20},
      {24, 32, 5, -30},       {8, 8, 0, 0},        {1, 1, 0, 0},         {17, 9, 3, -4},
      {120, 80, -60, -40},    {63, 21, -31, 10},   {48, 48, -24, -44},   {15, 15, -7, -7},
      {1, 1, 0, 0},           {1, 1, 0, 0},        {57, 57, 12, -57},    {31, 47, -15, -46},
      {128, 32, -64, -16},    {9, 13, 4, 6},       {160, 120, -80, -60}, {4, 1, 0, 0},
      {101, 37, -50, -18},    {16, 16, -8, -8},    {77, 77, -38, -70},   {12, 100, -6, -100},
      {199, 11, -99, 0},      {1, 1, 0, 0},        {45, 30, 20, 15},     {80, 60, -40, -55},
      {25, 25, -12, -12},     {150, 150, -75, -75}};
  for (size_t s = 1; s <= std::size(heads); ++s) {
    const int* head = heads[s - 1];
    EXPECT_EQ(index.Widths[s], head[0]) << s - 1;
    EXPECT_EQ(index.Heights[s], head[1]) << s - 1;
    EXPECT_EQ(index.PlacementX[s], head[2]) << s - 1;
    EXPECT_EQ(index.PlacementY[s], head[3]) << s - 1;
  }
  // Then a spinning coin (images 34 to 45), an empty slot (46) and a flickering torch (47 to 54),
  // each frame placed so that the middle of its bottom edge is the common origin.
  ASSERT_EQ(index.LastIndex, 54);
  std::set<int> coinWidths;
  std::set<int> torchHeights;
  for (int image = 34; image <= 54; ++image) {
    const auto s = static_cast<size_t>(image) + 1;
    if (image == 46) {
      // The empty slot is a record of 1 by 1, not 0 by 0, and has no part in the alignment checks.
      EXPECT_EQ(index.Widths[s] * index.Heights[s], 1);
      continue;
    }
    // The halving drops the remainder, so a frame 33 wide needs placement x -16, as 33 / 2 is 16.
    // A frame 40 high needs placement y -40.
    EXPECT_EQ(index.PlacementX[s] + index.Widths[s] / 2, 0) << image;
    EXPECT_EQ(index.PlacementY[s] + index.Heights[s], 0) << image;
    (image < 46 ? coinWidths : torchHeights)
        .insert(image < 46 ? index.Widths[s] : index.Heights[s]);
  }
  EXPECT_GE(coinWidths.size(), 4u);  // the frames differ, so only placements keep them still
  EXPECT_GE(torchHeights.size(), 4u);
}

TEST(DemoLibrary, HeaderMarksTypeAndTitle) {
  TempDir dir;
  for (int type : {1, 2}) {
    // Both passes use the same two paths, so the type 2 files replace those of type 1 and must
    // carry their own mark.
    ASSERT_TRUE(WriteDemoLibrary(dir.File("demo.wil"), dir.File("demo.wix"), type));
    for (const char* name : {"demo.wil", "demo.wix"}) {
      const Bytes bytes = test::ReadFileBytes(dir.File(name));
      ASSERT_GT(bytes.size(), 48u);
      EXPECT_EQ(bytes[0] == kType2Mark, type == 2) << name;
      // The title is looked for only in the 44 bytes before the image count.
      EXPECT_NE(std::string(bytes.begin(), bytes.begin() + 44).find("VORL demo library"),
                std::string::npos);
    }
  }
}

TEST(DemoLibrary, RefusesUnknownTypeAndUnwritablePath) {
  TempDir dir;
  // Both paths can be written here, so only the type can cause the refusal. The next call has a
  // valid type but a missing folder, and must report a different code.
  EXPECT_EQ(WriteDemoLibrary(dir.File("a.wil"), dir.File("a.wix"), 3).Code(), StatusCode::Refused);
  const Status status = WriteDemoLibrary(dir.File("no/such/a.wil"), dir.File("a.wix"), 2);
  EXPECT_EQ(status.Code(), StatusCode::CreateFailed);
}

}  // namespace
}  // namespace vorl
