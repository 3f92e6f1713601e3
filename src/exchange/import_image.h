#pragma once

#include <string>

#include <cstdint>

#include "library/library_index.h"
#include "platform/bitmap8.h"
#include "platform/change_log.h"
#include "platform/file_stream.h"
#include "platform/rgba_image.h"
#include "platform/status.h"

namespace vorl {

enum class ImportRefusal { None, WrongSize, WrongDepth };

// What an import did, for the window (and the command line) to report.
struct ImportOutcome {
  // Ok when the bitmap was imported. For a refusal: StatusCode::Refused with the text to show in an
  // information box. Otherwise the failure (a bitmap that cannot be read or is not valid, a library
  // that cannot be read or written) for the error report.
  Status Result;
  ImportRefusal Refusal = ImportRefusal::None;
  // The placement file was valid and its X and Y went into the record and the index.
  bool PlacementImported = false;
  // Refused by depth (WrongDepth), but the picture's colours can be mapped onto the library's
  // palette if the user asks (ImportOptions::MapColours).
  bool Mappable = false;
  // The picture's colours were mapped onto the palette; InexactPixels of them were not exact.
  bool Mapped = false;
  int64_t InexactPixels = 0;

  bool Imported() const { return Result.IsOk(); }
  // The two refusals are announced with the system beep before their message.
  bool Beep() const { return Refusal != ImportRefusal::None; }
};

inline constexpr const char* kIncorrectColourDepthText = "Incorrect Colour Depth!\t\t";

// "Incorrect Image Size!\t\t\r\rImport:    <bw> x <bh>\rExpected:  <w> x <h>".
std::string IncorrectImageSizeText(int bitmapWidth, int bitmapHeight, int width, int height);
// The same box for an image wider or higher than 2048 pixels (shown as empty, so nothing can be
// imported into it): "... Import: <bw> x <bh>\rThe image is <w> x <h>, larger than the 2048 x 2048
// pixels that can be shown and imported into."
std::string TooLargeToImportText(int bitmapWidth, int bitmapHeight, int width, int height);

// Import's size rule, on the size a picture's header gives (PrepareImport judges it before any
// pixel is read or decoded): the record's size as the index holds it, else Refused with
// IncorrectImageSizeText (or TooLargeToImportText for a record wider or higher than 2048, shown
// as empty). Ok when the sizes match.
Status CheckImportSize(const FileStream& library, const LibraryIndex& index, int slot,
                       int pictureWidth, int pictureHeight);

// What an import does with a picture that is not 8-bit indexed with the library's palette.
struct ImportOptions {
  // Map its colours onto the library's palette (MatchToPalette, with the record's own indexes
  // deciding between repeated colours) instead of refusing it by depth.
  bool MapColours = false;
  // Error-diffusion dithering over the pixels that are not exact.
  bool Dither = false;
};

// A picture read and checked for a record, with the indexes an import would write: what the
// window previews before it asks, and writes only when the user confirms (WriteImport).
struct PreparedImport {
  // Result is Ok when Pixels may be written; otherwise a refusal or failure, as ImportBitmap
  // reports it (Mappable tells that a depth refusal could be mapped).
  ImportOutcome Outcome;
  Bitmap8 Pixels;      // the record's size, the library's palette, the indexes to write
  RgbaImage Original;  // when mapped: the picture's colours as the file gave them
};

// Reads the picture file at path (PNG or BMP, told by content) for the record of slot and checks
// it, steps 1 and 2 of ImportBitmap; with options.MapColours, a picture refused by depth whose
// colours can be read is mapped onto the built-in palette instead, the record's own pixel indexes
// (read from the library, not inverted) deciding between repeated colours. Writes nothing.
PreparedImport PrepareImport(const FileStream& library, int libraryType, LibraryIndex& index,
                             int slot, const std::string& path, ImportOptions options = {});

// Writes a prepared import (steps 3 and 4 of ImportBitmap): the placement file beside path, and
// prepared.Pixels. A prepared import that was refused or failed is returned as it is.
ImportOutcome WriteImport(FileStream& library, int libraryType, LibraryIndex& index, int slot,
                          const std::string& path, const PreparedImport& prepared,
                          Bitmap8* shownPicture = nullptr, ChangeLog* log = nullptr);

// Imports the picture at bitmapPath into the record of slot, writing through the library's open
// stream (which must be open for writing, and stays open whatever happens).
//
//  1. The picture is read: an 8-bit BMP, or a PNG. A file that cannot be read or is not a valid
//     bitmap or PNG fails with that message, naming the file.
//  2. Its size must be the record's as the index holds it (Widths/Heights[slot], which showing a
//     record may have set to 0), else WrongSize (CheckImportSize, judged on the picture's header
//     before its pixels are read or decoded); then it must be 8-bit indexed, else WrongDepth:
//     an 8-bit BMP whatever its palette (its indexes are taken as they are), or an indexed PNG
//     that gives the library's colour to every index its pixels use. Anything else (a 16-, 24- or
//     32-bit BMP, a grey, RGB or RGBA PNG, an indexed PNG with another palette) is refused with
//     WrongDepth and Mappable set, or with options.MapColours mapped (see PrepareImport). An empty
//     (0-byte) file is a 0 × 0 bitmap of no fixed depth: for a 0 × 0 record it is refused by
//     depth, for any other record by size; either way nothing is written.
//  3. The placement file beside the bitmap (PlacementFilePath) is read. When it is valid, its X and
//     Y are written to the record; otherwise the record keeps its placement bytes, silently.
//  4. The pixel indexes are written as they are (the bitmap's own palette is not looked at), bottom
//     row first, W bytes per row.
//
// Everything from the record's placement X (offset + 4) to its last pixel byte is assembled in
// memory, with the bytes that are not replaced (the old placement, the four reserved bytes of a
// type-2 record) read from the file, and written in one piece: a failure leaves the record as it
// was, and importing a bitmap equal to the record rewrites the same bytes.
//
// After a successful write the index takes the placement when it was written (a placement file
// whose Y is invalid changes neither the record nor the index) and shownPicture, when given, takes
// the imported pixel indexes (its palette kept). Refusals and failures change neither the file, the
// index nor the picture.
//
// With a change log, the bytes the write replaces are noted and flushed before it.
ImportOutcome ImportBitmap(FileStream& library, int libraryType, LibraryIndex& index, int slot,
                           const std::string& bitmapPath, Bitmap8* shownPicture = nullptr,
                           ChangeLog* log = nullptr, ImportOptions options = {});

}  // namespace vorl
