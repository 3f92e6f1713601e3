#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/library_index.h"
#include "sheet/sheet_render.h"

namespace vorl {

// The name of an image's frame in an atlas: its number as the export names its files ("000042"),
// so a frame and an exported picture of the same image go by the same name, and names sort in the
// images' order.
std::string AtlasFrameName(int image);

// What the atlas says about the sheet it describes.
struct AtlasSheet {
  std::string Image;   // the sheet's file, as the atlas's reader finds it from the atlas's folder
  std::string Format;  // its pixels: "RGBA8888", or "INDEXED8" for palette indexes
  int64_t Width = 0;
  int64_t Height = 0;
};

// The atlas in the JSON layout common 2D engines and web frameworks load (a "frames" object keyed
// by frame name, and "meta"): every image with pixels, at its rectangle in the sheet (as drawn:
// a shrunk image at its drawn size), not rotated or trimmed, with its pivot taken from its
// placement: the point of the picture that sits at the drawing origin, as a share of its width and
// height (outside 0..1 when the origin lies outside the picture). Empty slots have no frame.
std::string AtlasJson(const LibraryIndex& index, const std::vector<AtlasEntry>& atlas,
                      const AtlasSheet& sheet);

// text as a JSON string, quotes included: quotes, backslashes and control characters escaped.
// text must be UTF-8 (IsUtf8), as JSON text is.
std::string JsonString(const std::string& text);
bool IsUtf8(const std::string& text);

// The sheet's path as seen from the atlas's folder (just its name when they share a folder),
// with '/' between folders.
std::string SheetPathFromAtlas(const std::string& sheetPath, const std::string& atlasPath);

}  // namespace vorl
