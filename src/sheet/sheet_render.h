#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/library_index.h"
#include "platform/bitmap8.h"
#include "platform/compact_png_writer.h"
#include "platform/file_stream.h"
#include "platform/progress.h"
#include "platform/status.h"
#include "sheet/cell_picture.h"
#include "sheet/sheet_layout.h"

namespace vorl {

// A sheet's colours as palette indexes: the background is what index 0 shows as (black, or
// white with the background inverted), the text stands out against it and empty slots are
// outlined faintly.
struct SheetColours {
  uint8_t Background = 0;
  uint8_t Text = 255;
  uint8_t Outline = 233;
};
SheetColours SheetColoursFor(bool invert);

// Where the pixels of one image lie in a sheet, and the scale they were drawn at. An empty slot
// has width and height 0 (at the middle of its cell) and scale 1.
struct AtlasEntry {
  int Image = 0;
  SheetRect Rect;
  double Scale = 1.0;
};

// The atlas of images first..last (within the index), laid out from the first cell on.
std::vector<AtlasEntry> SheetAtlas(const LibraryIndex& index, int first, int last,
                                   const SheetLayout& layout, int zoom = 1);

// "image\tx\ty\twidth\theight\tscale", without a line break.
std::string AtlasLine(const AtlasEntry& entry);

// Draws one row of cells (row of the layout, for images first..last) into band, which becomes
// layout.Width() × layout.PitchY() pixels: the row's top gap is not part of it, its bottom gap
// is. Fails when a record cannot be read.
Status RenderSheetRow(const FileStream& library, int libraryType, const LibraryIndex& index,
                      int first, int last, const SheetLayout& layout, int64_t row, bool invert,
                      Bitmap8& band);

// The largest sheet side written: common picture viewers and graphics cards (texture limits)
// take no more, and it bounds the memory of a row of cells (width × one cell's pitch).
inline constexpr int64_t kMaxSheetSide = 16384;

// The side of a sheet of count images that passes kMaxSheetSide (the width before the height), or
// None. What a user changes to mend it depends on what the face offers (the window's cell size and
// width, vorl-wil's --columns and --cell): each face words that advice after CheckSheetSize's text.
enum class SheetSide { None, Width, Height };
SheetSide SheetSideTooLarge(const SheetLayout& layout, int64_t count);

// Refuses a sheet of count images wider or higher than kMaxSheetSide, saying how large it would be
// and the limit ("Cannot create file <path>. The sheet would be W x H pixels; ...").
Status CheckSheetSize(const SheetLayout& layout, int64_t count, const std::string& path);

// The files a sheet is written to: the PNG, its pixels as indexes or colours (index 0
// transparent; with invert nothing is drawn as index 0, so nothing is transparent), and the
// atlas's JSON (AtlasJson) beside it, or none.
struct SheetFiles {
  std::string Png;
  PngPixels Pixels = PngPixels::Indexed;
  std::string Atlas;
};

// Writes images first..last as a PNG (WriteCompactPng, the built-in palette), one row of cells at
// a time, so memory stays within one row of cells whatever the range; progress hears the share of
// rows drawn. Refuses what CheckSheetSize refuses, an atlas at the PNG's own path and an atlas
// whose PNG name is not UTF-8. The PNG and the atlas appear together (CommitBoth) or not at all;
// nothing is left behind on failure.
Status WriteSheet(const FileStream& library, int libraryType, const LibraryIndex& index, int first,
                  int last, const SheetLayout& layout, bool invert, const SheetFiles& files,
                  Progress* progress = nullptr);

// WriteSheet of an indexed PNG alone.
Status WriteSheetPng(const FileStream& library, int libraryType, const LibraryIndex& index,
                     int first, int last, const SheetLayout& layout, bool invert,
                     const std::string& path, Progress* progress = nullptr);

}  // namespace vorl
