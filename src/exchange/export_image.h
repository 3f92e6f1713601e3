#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/library_index.h"
#include "platform/bitmap8.h"
#include "platform/file_stream.h"
#include "platform/picture_file.h"
#include "platform/status.h"

namespace vorl {

// Exports a picture as it is shown: saves it as an 8-bit BMP (or, with PictureFormat::Png, an
// indexed PNG with the same palette and indexes) at bitmapPath (replacing a file of
// that name; an empty picture gives a 0-byte file), creates the "Placements" folder beside it (a
// failure there is not reported by itself) and writes the placement file with x and y (see
// PlacementFilePath).
//
// Stops at the first failure and returns it: when the bitmap cannot be saved nothing else is done;
// when the placement file cannot be created the bitmap stays. The message names the file
// ("Cannot create file <path>. <reason>"). An empty bitmapPath writes nothing and fails; the
// window treats an empty answer of its save dialog as a cancel before it gets here.
Status ExportImage(const Bitmap8& picture, const std::string& bitmapPath, int16_t x, int16_t y,
                   PictureFormat format = PictureFormat::Bmp);

// Exports the record of slot as the window shows it (with invert, index 0 as 255): loads its pixels
// and exports them as ExportImage does, with the record's placement. A record whose pixels cannot
// be read fails with "Cannot read file <library>." before anything is written, so no file is left
// with pixels the record does not hold.
Status ExportRecord(const FileStream& library, int libraryType, LibraryIndex& index, int slot,
                    bool invert, const std::string& bitmapPath,
                    PictureFormat format = PictureFormat::Bmp);

// How to start the external editor on an exported bitmap: the program with the bitmap's path as its
// one argument (passed as such, no shell and no added quotes, so blanks in the path are safe) in
// the bitmap's folder (with its trailing separator; empty for a bare file name, meaning the current
// folder).
struct EditorLaunch {
  std::string Program;
  std::vector<std::string> Arguments;
  std::string WorkingFolder;
};

EditorLaunch MakeEditorLaunch(const std::string& editorPath, const std::string& bitmapPath);

}  // namespace vorl
