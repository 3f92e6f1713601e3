#pragma once

#include <string>

#include "platform/bitmap8.h"
#include "platform/png_codec.h"
#include "platform/replacing_file.h"
#include "platform/status.h"

namespace vorl {

// How a picture of palette indexes is stored.
enum class PngPixels {
  Indexed,  // 8-bit indexes and the palette's 256 entries: every index kept as it is
  Rgba,     // 8-bit red, green, blue and alpha: index 0 fully transparent, every other index its
            // palette colour, opaque; for programs that take no palette
};

// Writes a picture as PNG into file (open, not committed), its rows asked for once each, in order,
// as SavePngFile does. Indexes are written unfiltered, deflated with a long search for repeats in
// blocks that other threads share while the next rows are asked for; colours, at zlib's level 9,
// race unfiltered against the per-row filter libpng picks (the smallest sum of
// differences), each into memory, over the first kPngTrialBytes of rows, and the smaller one goes
// on alone, streaming into the file: memory stays bounded whatever the picture's size. Fails as
// SavePngFile does; the file is then left to the caller to abandon.
Status WriteCompactPng(ReplacingFile& file, int width, int height, const Palette256& palette,
                       PngPixels pixels, const PngRowSource& rows);

// Opens path, writes the picture with WriteCompactPng and commits it: it appears whole or not at
// all.
Status SaveCompactPng(const std::string& path, int width, int height, const Palette256& palette,
                      PngPixels pixels, const PngRowSource& rows);

inline constexpr size_t kPngTrialBytes = size_t{1} << 20;

}  // namespace vorl
