/*
 * Draws a range of images as a grid of numbered cells and writes it as a PNG, with an optional
 * JSON atlas. WriteSheet checks the size and paths, builds the atlas text and opens the outputs,
 * then lets the PNG writer pull pixel lines through a callback. The callback holds one row of
 * cells, drawn by RenderSheetRow when the writer reaches it. SheetAtlas works out the same
 * rectangles without reading pixels, so its tests for empty slots and its fitting must stay in
 * line with DecodeCellPicture.
 */
#include "sheet/sheet_render.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "library/palette.h"
#include "platform/replacing_file.h"
#include "platform/write_aside.h"
#include "sheet/digit_font.h"
#include "sheet/sheet_atlas.h"

namespace vorl {

// Background has to match what RenderSheetRow makes of index 0, which is 255 when inverted and 0
// otherwise; if they differed, a picture's background would stand out from the sheet around it.
SheetColours SheetColoursFor(bool invert) {
  // 233 is a dark grey and 230 a light one: faint against black and white.
  return invert ? SheetColours{255, 0, 230} : SheetColours{0, 255, 233};
}

std::vector<AtlasEntry> SheetAtlas(const LibraryIndex& index, int first, int last,
                                   const SheetLayout& layout, int zoom) {
  std::vector<AtlasEntry> atlas;
  if (last < first) return atlas;
  atlas.reserve(static_cast<size_t>(int64_t{last} - first + 1));
  for (int image = first; image <= last; ++image) {
    const ShownSize size = ShownRecordSize(index, image + 1);
    const bool empty = !index.HoldsRecord(image + 1) || IsEmptySlotSize(size.Width, size.Height);
    const CellFit fit = empty ? CellFit{} : FitToCell(size.Width, size.Height, layout.Cell, zoom);
    // Empty slots get an entry too, so the entry for an image sits at image - first in the result.
    atlas.push_back({image, layout.PictureRect(image - first, fit), fit.Scale});
  }
  return atlas;
}

std::string AtlasLine(const AtlasEntry& entry) {
  char scale[32];
  std::snprintf(scale, sizeof scale, "%.6g", entry.Scale);
  return std::to_string(entry.Image) + '\t' + std::to_string(entry.Rect.X) + '\t' +
         std::to_string(entry.Rect.Y) + '\t' + std::to_string(entry.Rect.Width) + '\t' +
         std::to_string(entry.Rect.Height) + '\t' + scale;
}

// A side of exactly kMaxSheetSide still passes. With the default layout 204 rows fit (204 * 80 + 4
// = 16324) and 205 do not, so such a sheet holds up to 3264 images.
SheetSide SheetSideTooLarge(const SheetLayout& layout, int64_t count) {
  if (layout.Width() > kMaxSheetSide) return SheetSide::Width;
  if (layout.Height(count) > kMaxSheetSide) return SheetSide::Height;
  return SheetSide::None;
}

Status CheckSheetSize(const SheetLayout& layout, int64_t count, const std::string& path) {
  if (SheetSideTooLarge(layout, count) == SheetSide::None) return Status::Ok();
  return Status(StatusCode::TooLarge,
                "Cannot create file " + path + ". The sheet would be " +
                    std::to_string(layout.Width()) + " x " + std::to_string(layout.Height(count)) +
                    " pixels; common picture viewers and graphics cards take at most " +
                    std::to_string(kMaxSheetSide) + " pixels a side.");
}

namespace {

void FillRect(Bitmap8& target, int64_t x, int64_t y, int64_t width, int64_t height,
              uint8_t colour) {
  // The rectangle is cut to the bitmap, so a caller may pass one that reaches past the edges.
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t right = std::min<int64_t>(x + width, target.Width());
  const int64_t top = std::max<int64_t>(y, 0);
  const int64_t bottom = std::min<int64_t>(y + height, target.Height());
  for (int64_t row = top; row < bottom; ++row) {
    // A rectangle wholly to one side gives right <= left; without this test the negative length
    // would turn into a huge size_t.
    if (right > left) {
      std::memset(target.ScanLine(static_cast<int>(row)) + left, colour,
                  static_cast<size_t>(right - left));
    }
  }
}

void Outline(Bitmap8& target, int64_t x, int64_t y, int64_t size, uint8_t colour) {
  FillRect(target, x, y, size, 1, colour);
  FillRect(target, x, y + size - 1, size, 1, colour);
  FillRect(target, x, y, 1, size, colour);
  FillRect(target, x + size - 1, y, 1, size, colour);
}

}  // namespace

// Works in sheet coordinates and subtracts rowTop, the top of this row's cells, to get lines of
// the band. Cells past the last image keep the background. On a failed read the band is left
// partly drawn.
Status RenderSheetRow(const FileStream& library, int libraryType, const LibraryIndex& index,
                      int first, int last, const SheetLayout& layout, int64_t row, bool invert,
                      Bitmap8& band) {
  const SheetColours colours = SheetColoursFor(invert);
  // The caller passes the same band for row after row, so it is resized just when the layout's
  // size differs.
  if (band.Width() != layout.Width() || band.Height() != layout.PitchY()) {
    band.SetSize(static_cast<int>(layout.Width()), static_cast<int>(layout.PitchY()));
  }
  // A reused band still holds the previous row's pictures and numbers.
  FillRect(band, 0, 0, band.Width(), band.Height(), colours.Background);
  const int64_t count = int64_t{last} - first + 1;
  const int64_t rowTop = layout.CellBox(row * layout.Columns).Y;
  // Shared by the cells of the row, so its pixel storage can be reused from one decode to the
  // next.
  CellPicture picture;
  for (int column = 0; column < layout.Columns; ++column) {
    const int64_t position = row * layout.Columns + column;
    if (position >= count) break;
    const int image = static_cast<int>(first + position);
    if (Status read =
            DecodeCellPicture(library, libraryType, index, image + 1, layout.Cell, 1, picture);
        !read) {
      return read;
    }
    const SheetRect box = layout.CellBox(position);
    if (picture.EmptySlot) {
      Outline(band, box.X, box.Y - rowTop, layout.Cell, colours.Outline);
    } else {
      // FitToCell keeps the picture within Cell on both sides, so the copy below needs no
      // clipping.
      const SheetRect at = layout.PictureRect(position, picture.Fit);
      for (int y = 0; y < picture.Fit.Height; ++y) {
        const uint8_t* from = picture.Row(y);
        uint8_t* to = band.ScanLine(static_cast<int>(at.Y - rowTop + y)) + at.X;
        for (int x = 0; x < picture.Fit.Width; ++x) {
          // Index 0 is swapped here rather than in the decoder, whose pictures keep the stored
          // indexes.
          to[x] = invert && from[x] == 0 ? 255 : from[x];
        }
      }
    }
    const SheetRect label = layout.LabelBox(position);
    const int textWidth = NumberWidth(image);
    // A number wider than its cell starts left of the label and is cut at both ends: five digits
    // are 29 pixels, so in a cell of 16 they start 6 to the left. The clip range keeps them out of
    // the neighbouring cells.
    DrawNumber(band, static_cast<int>(label.X + (label.Width - textWidth) / 2),
               static_cast<int>(label.Y - rowTop + (label.Height - kDigitHeight) / 2),
               static_cast<int>(label.X), static_cast<int>(label.X + label.Width), image,
               colours.Text);
  }
  return Status::Ok();
}

Status WriteSheet(const FileStream& library, int libraryType, const LibraryIndex& index, int first,
                  int last, const SheetLayout& layout, bool invert, const SheetFiles& files,
                  Progress* progress) {
  const int64_t count = int64_t{last} - first + 1;
  // Comes before any file is opened, and also bounds width and height so that the later casts to
  // int keep their values.
  if (Status fits = CheckSheetSize(layout, count, files.Png); !fits) return fits;
  const int64_t width = layout.Width();
  const int64_t height = layout.Height(count);
  const bool withAtlas = !files.Atlas.empty();
  std::string atlasJson;
  if (withAtlas) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Compared after normalising, so two spellings such as out/../a.png and a.png count as one
    // path.
    if (fs::absolute(files.Png, error).lexically_normal() ==
        fs::absolute(files.Atlas, error).lexically_normal()) {
      return Status(StatusCode::Refused, "Cannot create file " + files.Atlas +
                                             ". The atlas and the sheet cannot be one file.");
    }
    AtlasSheet sheet{SheetPathFromAtlas(files.Png, files.Atlas),
                     files.Pixels == PngPixels::Rgba ? "RGBA8888" : "INDEXED8", width, height};
    // Tested on the name as the atlas will hold it, before AtlasJson copies it into the text.
    if (!IsUtf8(sheet.Image)) {
      return Status(StatusCode::Refused, "Cannot create file " + files.Atlas + ". The name " +
                                             files.Png +
                                             " is not UTF-8 text, which an atlas cannot hold.");
    }
    // SheetAtlas runs here at its default zoom of 1, the same zoom RenderSheetRow passes to the
    // decoder; the rectangles match the drawn pixels just as long as the two agree.
    atlasJson = AtlasJson(index, SheetAtlas(index, first, last, layout), sheet);
  }
  // Both targets are checked before anything is drawn.
  ReplacingFile png;
  if (Status opened = png.Open(files.Png); !opened) return opened;
  ReplacingFile atlas;
  if (withAtlas) {
    if (Status opened = atlas.Open(files.Atlas); !opened) return opened;
  }

  const int64_t rows = (count + layout.Columns - 1) / layout.Columns;
  const uint8_t background = SheetColoursFor(invert).Background;
  Bitmap8 band;
  // No row has this number, so the first line below the top gap draws row 0.
  int64_t bandRow = -1;
  const PngRowSource source = [&](int y, uint8_t* pixels) {
    // The gap above the first row belongs to no band. It must be handled first, as y - Gap would
    // be negative here.
    if (y < layout.Gap) {
      std::memset(pixels, background, static_cast<size_t>(width));
      return Status::Ok();
    }
    const int64_t row = (y - layout.Gap) / layout.PitchY();
    if (row != bandRow) {
      if (progress != nullptr) {
        // Reports the rows finished before this one: with five rows it gives 0, 20, 40, 60 and 80.
        progress->SetPercent(static_cast<int>(100 * row / rows));
        progress->Pump();
      }
      if (Status drawn =
              RenderSheetRow(library, libraryType, index, first, last, layout, row, invert, band);
          !drawn) {
        return drawn;
      }
      // Set after the drawing succeeded, so bandRow does not name a band that is only partly
      // drawn.
      bandRow = row;
    }
    const int64_t inBand = (y - layout.Gap) % layout.PitchY();
    std::memcpy(pixels, band.ScanLine(static_cast<int>(inBand)), static_cast<size_t>(width));
    return Status::Ok();
  };
  // Drawing happens inside this call, through source. A failure returns before either commit below
  // is reached.
  if (Status written = WriteCompactPng(png, static_cast<int>(width), static_cast<int>(height),
                                       BuiltInPalette(), files.Pixels, source);
      !written) {
    return written;
  }
  if (!withAtlas) return png.Commit();
  Status status = atlas.Write(atlasJson.data(), static_cast<int64_t>(atlasJson.size()));
  // Both files are flushed before CommitBoth, so a write error still shows up while neither has
  // been put in place. The chain stops at the first failure and returns that status.
  if (status) status = png.FlushBuffer();
  if (status) status = atlas.FlushBuffer();
  if (status) status = CommitBoth(png.Aside(), atlas.Aside());
  return status;
}

Status WriteSheetPng(const FileStream& library, int libraryType, const LibraryIndex& index,
                     int first, int last, const SheetLayout& layout, bool invert,
                     const std::string& path, Progress* progress) {
  // With no atlas path, WriteSheet skips the path checks and commits the PNG by itself.
  return WriteSheet(library, libraryType, index, first, last, layout, invert,
                    SheetFiles{path, PngPixels::Indexed, {}}, progress);
}

}  // namespace vorl
