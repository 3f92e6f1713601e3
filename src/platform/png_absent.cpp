#include "platform/png_codec.h"
#include "platform/png_reader.h"

namespace vorl {

// The codec of a build without libpng (the browser edition, whose page reads and writes PNG files
// itself and hands the core 8-bit BMPs): a PNG is refused as unreadable, and none is encoded.

Status DecodePng(const uint8_t* /*data*/, size_t /*size*/, DecodedPicture& /*out*/) {
  return Status(StatusCode::InvalidBitmap,
                std::string(kInvalidPngText) + " (this build reads no PNG pictures)");
}

Status ReadPngSize(const uint8_t* /*head*/, size_t /*headSize*/, uint64_t /*fileSize*/, int& width,
                   int& height, bool& indexed) {
  width = height = 0;
  indexed = false;
  return Status(StatusCode::InvalidBitmap,
                std::string(kInvalidPngText) + " (this build reads no PNG pictures)");
}

std::vector<uint8_t> EncodePng(const Bitmap8& /*image*/) { return {}; }

}  // namespace vorl
