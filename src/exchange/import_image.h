#pragma once

#include <string>

#include "library/library_index.h"
#include "platform/bitmap8.h"
#include "platform/change_log.h"
#include "platform/file_stream.h"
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

// Imports the BMP at bitmapPath into the record of slot, writing through the library's open stream
// (which must be open for writing, and stays open whatever happens).
//
//  1. The bitmap is read; a file that cannot be read or is not a valid bitmap fails with that
//     message.
//  2. Its size must be the record's as the index holds it (Widths/Heights[slot], which showing a
//     record may have set to 0), else WrongSize; then its depth must be 8 bits per pixel, else
//     WrongDepth. An empty (0-byte) file is a 0 × 0 bitmap of no fixed depth: for a 0 × 0 record
//     it is refused by depth, for any other record by size; either way nothing is written.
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
                           ChangeLog* log = nullptr);

}  // namespace vorl
