#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap8.h"
#include "platform/status.h"

namespace vorl {

// Fills `pixels` (width bytes of palette indexes) with row `row` of the picture, top row first.
// Rows are asked for once each, in order. A failure stops the writing and is returned as is.
using PngRowSource = std::function<Status(int row, uint8_t* pixels)>;

// Pictures wider or higher than this are refused: common PNG readers will not open them.
inline constexpr int kMaxPngSide = 1000000;

// Writes an indexed PNG (8 bits per pixel, the 256 entries of palette) of width × height pixels
// whose rows come one at a time from rows, so a tall picture never has to be held whole. The file
// is written beside path under a temporary name and renamed over path only once it is complete
// and on disk: a failure leaves no half-written file and an existing file at path unchanged.
// Fails with "Cannot create file <path>. <reason>" or "Cannot write to file <path>. <reason>".
Status SavePngFile(const std::string& path, int width, int height, const Palette256& palette,
                   const PngRowSource& rows);

// Writes a whole bitmap with its own palette.
Status SavePngFile(const std::string& path, const Bitmap8& image);

// The indexed PNG SavePngFile writes for a whole bitmap, in memory: for the many small files of an
// export, written whole as a BMP is. A picture without pixels, or one wider or higher than
// kMaxPngSide, gives no bytes.
std::vector<uint8_t> EncodePng(const Bitmap8& image);

}  // namespace vorl
