#include <gtest/gtest.h>

#include "library/library_file.h"
#include "library/library_walk.h"
#include "sheet/cell_cache.h"
#include "sheet/cell_picture.h"
#include "sheet/sheet_atlas.h"
#include "sheet/sheet_layout.h"
#include "sheet/sheet_render.h"
#include "support/png_reader.h"
#include "support/recording_progress.h"
#include "support/test_library.h"
#include "vorl_version.h"

namespace vorl {
namespace {

using test::RecordingProgress;

using test::PatternRecord;
using test::TempDir;
using test::TestRecord;

struct FitCase {
  int Width, Height, Cell, Zoom;
  CellFit Expected;
};

class FitToCellTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitToCellTest, ShrinksToTheCellKeepingProportionsAndNeverEnlargesUnlessZoomed) {
  const FitCase& c = GetParam();
  EXPECT_EQ(FitToCell(c.Width, c.Height, c.Cell, c.Zoom), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitToCellTest,
    ::testing::Values(FitCase{10, 20, 64, 1, {10, 20, 1.0}},     // fits: 1:1
                      FitCase{64, 64, 64, 1, {64, 64, 1.0}},     // exactly the cell
                      FitCase{200, 100, 64, 1, {64, 32, 0.32}},  // the longer side fills it
                      FitCase{100, 300, 64, 1, {21, 64, 64.0 / 300}},
                      FitCase{2048, 1, 32, 1, {32, 1, 32.0 / 2048}},  // never below 1 pixel
                      FitCase{10, 20, 64, 2, {20, 40, 2.0}},          // zoomed, still fits
                      FitCase{40, 20, 64, 4, {64, 32, 64.0 / 40}},    // zoomed, then shrunk
                      FitCase{0, 20, 64, 1, {0, 0, 1.0}}));

TEST(SheetLayout, PlacesCellsRowByRowAndFindsThemAgain) {
  SheetLayout layout;
  layout.Columns = 3;
  layout.Cell = 32;
  layout.LabelHeight = 10;
  layout.Gap = 4;
  EXPECT_EQ(layout.Width(), 3 * 36 + 4);
  EXPECT_EQ(layout.Height(7), 3 * 46 + 4);
  EXPECT_EQ(layout.CellBox(4), (SheetRect{4 + 36, 4 + 46, 32, 32}));
  EXPECT_EQ(layout.LabelBox(4), (SheetRect{40, 50 + 32, 32, 10}));
  EXPECT_EQ(layout.PictureRect(4, CellFit{10, 21, 1.0}), (SheetRect{40 + 11, 50 + 5, 10, 21}));
  EXPECT_EQ(layout.PositionAt(40, 50, 7), 4);
  EXPECT_EQ(layout.PositionAt(71, 91, 7), 4);                   // the label belongs to its cell
  EXPECT_EQ(layout.PositionAt(73, 60, 7), -1);                  // the gap between cells
  EXPECT_EQ(layout.PositionAt(4 + 2 * 36, 4 + 2 * 46, 7), -1);  // beyond the last image
  EXPECT_EQ(layout.PositionAt(2, 2, 7), -1);
  // Each edge of a cell, and the first pixel past it: cell 0 spans x 4..35, y 4..45 with its label.
  const struct {
    int64_t X, Y, Position;
  } edges[] = {{4, 4, 0},   {35, 4, 0}, {36, 4, -1}, {3, 4, -1},  {4, 45, 0},
               {4, 46, -1}, {4, 3, -1}, {40, 4, 1},  {39, 4, -1}, {4, 50, 3}};
  for (const auto& edge : edges) {
    EXPECT_EQ(layout.PositionAt(edge.X, edge.Y, 7), edge.Position) << edge.X << "," << edge.Y;
  }
}

CellPicture Picture(size_t bytes) {
  CellPicture picture;
  picture.Pixels.resize(bytes);
  return picture;
}

TEST(CellCache, KeepsWithinItsBudgetDroppingTheLeastRecentlyUsed) {
  const size_t each = Picture(1000).Bytes();
  CellCache cache(3 * each);
  cache.Put(1, Picture(1000));
  cache.Put(2, Picture(1000));
  cache.Put(3, Picture(1000));
  ASSERT_NE(cache.Find(1), nullptr);  // 1 is now the most recent; 2 the least
  cache.Put(4, Picture(1000));
  EXPECT_EQ(cache.Find(2), nullptr);
  EXPECT_NE(cache.Find(1), nullptr);
  EXPECT_NE(cache.Find(3), nullptr);
  EXPECT_LE(cache.Bytes(), cache.Budget());
  cache.Forget(3, 10);
  EXPECT_EQ(cache.Find(3), nullptr);
  EXPECT_EQ(cache.Find(4), nullptr);
  EXPECT_NE(cache.Find(1), nullptr);
  EXPECT_EQ(cache.Bytes(), each);
  cache.Put(1, Picture(10));  // replacing an entry accounts for the new size only
  EXPECT_EQ(cache.Bytes(), Picture(10).Bytes());
  cache.Clear();
  EXPECT_EQ(cache.Bytes(), 0u);
  EXPECT_EQ(cache.Find(1), nullptr);
}

class CellPictureTest : public ::testing::Test {
 protected:
  void Open(const std::vector<TestRecord>& records) {
    const std::string path = test::WriteTestLibrary(FDir.File("lib.wil"), 2, records);
    ASSERT_TRUE(OpenLibraryStream(path, FileMode::Read, FLibrary, FType).IsOk());
    ASSERT_TRUE(WalkLibrary(FLibrary, FType, FIndex).IsOk());
  }
  CellPicture Decode(int image, int cell, int zoom = 1) {
    CellPicture picture;
    EXPECT_TRUE(DecodeCellPicture(FLibrary, FType, FIndex, image + 1, cell, zoom, picture).IsOk());
    return picture;
  }
  TempDir FDir;
  FileStream FLibrary;
  int FType = 0;
  LibraryIndex FIndex;
};

TEST_F(CellPictureTest, SamplesTheNearestPixelTopRowFirst) {
  TestRecord big = PatternRecord(4, 4, 0);  // stored bottom row first: 0 1 2 3 is the bottom
  TestRecord wide = PatternRecord(6, 2, 100);
  Open({big, wide});
  const CellPicture same = Decode(0, 64);
  ASSERT_EQ(same.Fit, (CellFit{4, 4, 1.0}));
  EXPECT_EQ(same.Row(0)[0], 12);
  EXPECT_EQ(same.Row(3)[3], 3);
  // Halved: each drawn pixel takes the second of its two source pixels.
  const CellPicture half = Decode(0, 2);
  ASSERT_EQ(half.Fit, (CellFit{2, 2, 0.5}));
  EXPECT_EQ(half.Row(0)[0], 9);  // row 1 from the top = stored row 2, column 1
  EXPECT_EQ(half.Row(1)[1], 3);  // row 3 from the top = stored row 0, column 3
  // Zoomed twice: every source pixel twice in both directions.
  const CellPicture zoomed = Decode(1, 64, 2);
  ASSERT_EQ(zoomed.Fit, (CellFit{12, 4, 2.0}));
  EXPECT_EQ(zoomed.Row(0)[0], 106);
  EXPECT_EQ(zoomed.Row(1)[1], 106);
  EXPECT_EQ(zoomed.Row(3)[11], 105);
}

TEST_F(CellPictureTest, EmptySlotsOversizedAndTruncatedRecords) {
  TestRecord oversized{3000, 1, 0, 0, test::Bytes(3000, 5)};
  TestRecord truncated = PatternRecord(4, 4, 50);
  truncated.Pixels.resize(6);  // the file ends after 6 of 16 pixel bytes
  Open({PatternRecord(1, 1), PatternRecord(4, 1), PatternRecord(0, 5), oversized, truncated});
  for (int image : {0, 1, 2, 3}) EXPECT_TRUE(Decode(image, 32).EmptySlot) << image;
  EXPECT_EQ(FIndex.Widths[4], 3000);  // the index is only read
  const CellPicture cut = Decode(4, 32);
  ASSERT_FALSE(cut.EmptySlot);
  EXPECT_EQ(cut.Row(3)[0], 50);  // stored first
  EXPECT_EQ(cut.Row(2)[1], 55);
  EXPECT_EQ(cut.Row(0)[0], 0);  // beyond the end of the file
}

TEST_F(CellPictureTest, TheAtlasPlacesEveryImageAsTheSheetDrawsIt) {
  Open({PatternRecord(3, 2), PatternRecord(1, 1), PatternRecord(100, 50)});
  SheetLayout layout;
  layout.Columns = 2;
  layout.Cell = 40;
  const std::vector<AtlasEntry> atlas = SheetAtlas(FIndex, 0, 2, layout);
  ASSERT_EQ(atlas.size(), 3u);
  EXPECT_EQ(AtlasLine(atlas[0]), "0\t22\t23\t3\t2\t1");
  EXPECT_EQ(AtlasLine(atlas[1]), "1\t68\t24\t0\t0\t1");
  EXPECT_EQ(AtlasLine(atlas[2]), "2\t4\t70\t40\t20\t0.4");
}

// The atlas for engines: every image with pixels at its rectangle (a shrunk one at its drawn
// size), its pivot the point its placement puts at the origin (outside 0..1 when the origin lies
// outside the picture); empty slots left out; meta naming the sheet and its size.
TEST_F(CellPictureTest, TheAtlasJsonListsEachPictureWithItsPivot) {
  Open({PatternRecord(3, 2, 1, -1, -2), PatternRecord(1, 1), PatternRecord(100, 50, 1, 10, -60)});
  SheetLayout layout;
  layout.Columns = 2;
  layout.Cell = 40;
  const std::string json = AtlasJson(FIndex, SheetAtlas(FIndex, 0, 2, layout),
                                     {"sprites/sheet \"a\".png", "RGBA8888", 92, 122});
  EXPECT_EQ(json,
            "{\"frames\": {\n"
            "  \"000000\": {\"frame\": {\"x\": 22, \"y\": 23, \"w\": 3, \"h\": 2}, "
            "\"rotated\": false, \"trimmed\": false, "
            "\"spriteSourceSize\": {\"x\": 0, \"y\": 0, \"w\": 3, \"h\": 2}, "
            "\"sourceSize\": {\"w\": 3, \"h\": 2}, \"pivot\": {\"x\": 0.333333333, \"y\": 1}},\n"
            "  \"000002\": {\"frame\": {\"x\": 4, \"y\": 70, \"w\": 40, \"h\": 20}, "
            "\"rotated\": false, \"trimmed\": false, "
            "\"spriteSourceSize\": {\"x\": 0, \"y\": 0, \"w\": 40, \"h\": 20}, "
            "\"sourceSize\": {\"w\": 40, \"h\": 20}, \"pivot\": {\"x\": -0.1, \"y\": 1.2}}\n"
            "},\n"
            "\"meta\": {\"app\": \"vorl-wil\", \"version\": \"" VORL_VERSION
            "\", \"image\": \"sprites/sheet \\\"a\\\".png\", \"format\": \"RGBA8888\", "
            "\"size\": {\"w\": 92, \"h\": 122}, \"scale\": \"1\"}\n"
            "}\n");
}

TEST(AtlasText, NamesStringsAndPathsAsJsonReadersExpect) {
  EXPECT_EQ(AtlasFrameName(0), "000000");
  EXPECT_EQ(AtlasFrameName(65534), "065534");
  const std::pair<std::string, std::string> strings[] = {
      {"plain.png", "\"plain.png\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\nnew\x01", "\"tab\\u0009here\\u000anew\\u0001\""},
      {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""}};
  for (const auto& [text, json] : strings) EXPECT_EQ(JsonString(text), json) << text;
  const std::pair<std::string, bool> utf8[] = {
      {"ascii", true},         {"caf\xC3\xA9", true},       {"\xF0\x9F\x98\x80", true},
      {"\xC3", false},         {"\xC0\xAF", false},         {"\xE0\x80\xAF", false},
      {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xFFname", false}};
  for (const auto& [text, valid] : utf8) EXPECT_EQ(IsUtf8(text), valid) << text;
  const std::tuple<std::string, std::string, std::string> paths[] = {
      {"/w/out/sheet.png", "/w/out/sheet.json", "sheet.png"},
      {"/w/out/img/sheet.png", "/w/out/sheet.json", "img/sheet.png"},
      {"/w/img/sheet.png", "/w/out/atlas/sheet.json", "../../img/sheet.png"},
      {"/w/out/./x/../sheet.png", "/w/out/sheet.json", "sheet.png"}};
  for (const auto& [sheet, atlas, expected] : paths) {
    EXPECT_EQ(SheetPathFromAtlas(sheet, atlas), expected) << sheet << " from " << atlas;
  }
}

// The sheet reports its progress row by row of cells, before each row is drawn; the picture is
// written once.
TEST_F(CellPictureTest, TheSheetReportsEachRowOfCells) {
  Open(std::vector<TestRecord>(10, PatternRecord(3, 2)));
  SheetLayout layout;
  layout.Columns = 3;  // four rows: 3, 3, 3 and 1 images
  layout.Cell = 16;
  RecordingProgress progress;
  ASSERT_TRUE(
      WriteSheetPng(FLibrary, FType, FIndex, 0, 9, layout, false, FDir.File("s.png"), &progress));
  EXPECT_EQ(progress.Events,
            (std::vector<std::string>{"0%", "pump", "25%", "pump", "50%", "pump", "75%", "pump"}));
  EXPECT_TRUE(test::PathExists(FDir.File("s.png")));
}

// A picture as tall as its cell fills the cell from its top row to its bottom one in the PNG:
// the gap rows between rows of cells are drawn only between them.
TEST_F(CellPictureTest, ThePngShowsEveryRowOfAPictureAsTallAsItsCell) {
  Open({PatternRecord(16, 16, 100), PatternRecord(16, 16, 150)});
  SheetLayout layout;
  layout.Columns = 1;  // two rows of cells
  layout.Cell = 16;
  layout.Gap = 4;
  layout.LabelHeight = 10;
  const std::string path = FDir.File("tall.png");
  ASSERT_TRUE(WriteSheetPng(FLibrary, FType, FIndex, 0, 1, layout, false, path, nullptr));
  test::IndexedPng png;
  std::string error;
  ASSERT_TRUE(test::ReadIndexedPng(path, png, error)) << error;
  for (int image : {0, 1}) {
    const CellPicture picture = Decode(image, 16);
    ASSERT_EQ(picture.Fit, (CellFit{16, 16, 1.0}));
    const SheetRect box = layout.CellBox(image);
    for (int y : {0, 15}) {
      for (int x = 0; x < 16; ++x) {
        ASSERT_EQ(png.At(static_cast<int>(box.X) + x, static_cast<int>(box.Y) + y),
                  picture.Row(y)[x])
            << "image " << image << " row " << y << " column " << x;
      }
    }
  }
}

}  // namespace
}  // namespace vorl
