#include "exchange/record_picture.h"

#include <array>

#include "platform/bmp_codec.h"
#include "platform/decoded_picture.h"
#include "platform/file_stream.h"
#include "platform/png_reader.h"

namespace vorl {

namespace {

constexpr int64_t kMaxPictureFileBytes = int64_t{1} << 30;

// Whether the palette gives the library's colour to every index the picture's pixels use: only
// then do its indexes mean what the library's do. Editors often write only the entries in use, or
// reorder them; such a file's indexes must not be taken as they stand.
bool UsesLibraryColours(const Bitmap8& image, const Palette256& libraryPalette) {
  std::array<bool, 256> used{};
  for (int y = 0; y < image.Height(); ++y) {
    const uint8_t* row = image.ScanLine(y);
    for (int x = 0; x < image.Width(); ++x) used[row[x]] = true;
  }
  for (size_t i = 0; i < used.size(); ++i) {
    if (used[i] && image.Palette()[i] != libraryPalette[i]) return false;
  }
  return true;
}

Status DecodePngPicture(const uint8_t* data, size_t size, const Palette256& libraryPalette,
                        RecordPicture& out) {
  DecodedPicture decoded;
  if (Status status = DecodePng(data, size, decoded); !status) return status;
  RecordPicture result;
  result.Png = true;
  result.Width = decoded.Width;
  result.Height = decoded.Height;
  if (decoded.Indexed && UsesLibraryColours(decoded.Image, libraryPalette)) {
    result.Content = RecordPicture::Kind::Indexes;
    result.Indexes = std::move(decoded.Image);
  } else {
    result.Content = RecordPicture::Kind::Colours;
    result.Colours = decoded.Indexed ? ColoursOf(decoded.Image) : std::move(decoded.Colours);
  }
  out = std::move(result);
  return Status::Ok();
}

}  // namespace

Status DecodePictureForRecord(const uint8_t* data, size_t size, const Palette256& libraryPalette,
                              RecordPicture& out) {
  if (HasPngSignature(data, size)) return DecodePngPicture(data, size, libraryPalette, out);
  DecodedBmp bitmap;
  if (Status status = DecodeBmp(data, size, bitmap); !status) return status;
  RecordPicture result;
  result.Width = bitmap.Width;
  result.Height = bitmap.Height;
  result.Empty = bitmap.BitsPerPixel == 0;
  if (bitmap.BitsPerPixel == 8 || bitmap.BitsPerPixel == 0) {
    result.Content = RecordPicture::Kind::Indexes;
    result.Indexes = std::move(bitmap.Image);
  } else if (bitmap.BitsPerPixel >= 16 && DecodeBmpColours(data, size, result.Colours)) {
    result.Content = RecordPicture::Kind::Colours;
  } else {
    result.Content = RecordPicture::Kind::OtherDepth;
    result.Colours = RgbaImage();
  }
  out = std::move(result);
  return Status::Ok();
}

Status NamePictureFailure(Status failure, const std::string& path) {
  if (failure) return failure;
  if (failure.Message().rfind(kInvalidPngText, 0) == 0) return NamePngFailure(failure, path);
  if (failure.Message() == kInvalidBitmapText) {
    return Status(failure.Code(), std::string(kInvalidBitmapText) + ": " + path);
  }
  return Status(failure.Code(), failure.Message() + ": " + path);
}

Status LoadPictureForRecord(const std::string& path, const Palette256& libraryPalette,
                            RecordPicture& out) {
  std::string bytes;
  if (Status status = ReadWholeFile(path, bytes, kMaxPictureFileBytes); !status) return status;
  return NamePictureFailure(DecodePictureForRecord(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                   bytes.size(), libraryPalette, out),
                            path);
}

}  // namespace vorl
