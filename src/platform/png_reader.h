#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/decoded_picture.h"
#include "platform/status.h"

namespace vorl {

// PNG pictures are read with these limits, checked on the header before anything is allocated.
// A library record is at most 2048 × 2048, but a picture may be read for other uses (a sheet, a
// picture to map onto the palette), so the sides may be larger; the area bounds the memory a
// picture takes (64 Mi pixels: 256 MiB as RGBA) and the file size what is read into memory.
inline constexpr int kMaxPngReadSide = 16384;
inline constexpr int64_t kMaxPngReadPixels = int64_t{1} << 26;
inline constexpr int64_t kMaxPngFileBytes = int64_t{1} << 28;

inline constexpr const char* kInvalidPngText = "PNG picture is not valid";

// Whether the bytes start with the PNG signature.
bool HasPngSignature(const uint8_t* data, size_t size);

// Decodes a PNG held in memory through libpng, with its limits set (sides, area, ancillary chunk
// sizes and count). An indexed PNG of 8 or fewer bits per pixel without a transparency chunk is
// read as an 8-bit BMP is: Indexed, the file's indexes unchanged in Image and its palette (entries
// it does not give stay black). Every other kind (grey, grey + alpha, RGB, RGBA, 16 bits per
// channel, indexed with transparency; interlaced or not) is read into Colours as 8-bit RGBA, with
// no gamma or colour profile applied, so a colour saved exactly reads back exactly. A malformed
// file fails with kInvalidPngText (InvalidBitmap) followed by libpng's reason in parentheses; a
// picture beyond the limits with TooLarge.
Status DecodePng(const uint8_t* data, size_t size, DecodedPicture& out);

// The size a PNG's header gives, read from the file's first headSize bytes (fileSize is the whole
// file's length) with every check DecodePng makes before it reads a pixel, failing as DecodePng
// would: so that a caller can judge the size before the pixels are decoded. Bytes that end after
// the image header but before the pixels (the head of a file whose other chunks are long) give the
// size all the same. indexed: the header gives palette indexes (no transparency chunk among the
// bytes read).
Status ReadPngSize(const uint8_t* head, size_t headSize, uint64_t fileSize, int& width, int& height,
                   bool& indexed);

// Reads a PNG file (a regular file of at most kMaxPngFileBytes). The file stream's message when it
// cannot be opened or read; otherwise DecodePng's, with the path named after kInvalidPngText.
Status LoadPngFile(const std::string& path, DecodedPicture& out);

// A failure of DecodePng as LoadPngFile reports it, the path named after kInvalidPngText.
Status NamePngFailure(Status failure, const std::string& path);

}  // namespace vorl
