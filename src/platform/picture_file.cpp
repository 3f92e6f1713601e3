#include "platform/picture_file.h"

#include "platform/bmp_codec.h"
#include "platform/file_stream.h"
#include "platform/png_reader.h"

namespace vorl {

namespace {

// The larger of the two formats' caps on what is read into memory (a BMP is not compressed).
constexpr int64_t kMaxPictureFileBytes = int64_t{1} << 30;

}  // namespace

Status LoadPictureFile(const std::string& path, DecodedPicture& out) {
  std::string text;
  if (Status status = ReadWholeFile(path, text, kMaxPictureFileBytes); !status) return status;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  if (HasPngSignature(bytes, text.size())) {
    if (static_cast<int64_t>(text.size()) > kMaxPngFileBytes) {
      return Status(StatusCode::TooLarge, "Cannot read file " + path + ". It is too large.");
    }
    return NamePngFailure(DecodePng(bytes, text.size(), out), path);
  }

  DecodedBmp indexed;
  Status status = DecodeBmp(bytes, text.size(), indexed);
  DecodedPicture result;
  if (status && indexed.BitsPerPixel != 8) {
    result.Width = indexed.Width;
    result.Height = indexed.Height;
    if (indexed.BitsPerPixel != 0) status = DecodeBmpColours(bytes, text.size(), result.Colours);
  } else if (status) {
    result.Width = indexed.Width;
    result.Height = indexed.Height;
    result.Indexed = true;
    result.Image = std::move(indexed.Image);
  }
  if (status.Code() == StatusCode::InvalidBitmap) {
    return Status(StatusCode::InvalidBitmap, std::string(kInvalidBitmapText) + ": " + path);
  }
  if (!status) return Status(status.Code(), status.Message() + ": " + path);
  out = std::move(result);
  return Status::Ok();
}

}  // namespace vorl
