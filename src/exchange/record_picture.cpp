#include "exchange/record_picture.h"

#include <algorithm>
#include <array>
#include <vector>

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
                              RecordPicture& out, const PictureSizeCheck& check) {
  if (check) {
    PictureHeader header;
    if (Status read = ReadPictureHeader(data, size, size, header); !read) return read;
    if (Status taken = check(header); !taken) {
      out = RecordPicture();
      out.Width = header.Width;
      out.Height = header.Height;
      out.Png = header.Png;
      return taken;
    }
  }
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

namespace {

// Reads the header from the first bytes of a file of fileSize bytes and lets check judge it: a
// header that fails its decoder's checks fails (naming the file), one check refuses is returned as
// check says it, with the header's size in out.
Status JudgeHeader(const uint8_t* head, size_t headSize, uint64_t fileSize,
                   const PictureSizeCheck& check, const std::string& path, RecordPicture& out) {
  PictureHeader header;
  if (Status read = ReadPictureHeader(head, headSize, fileSize, header); !read) {
    return NamePictureFailure(std::move(read), path);
  }
  if (Status taken = check(header); !taken) {
    out = RecordPicture();
    out.Width = header.Width;
    out.Height = header.Height;
    out.Png = header.Png;
    return taken;
  }
  return Status::Ok();
}

}  // namespace

Status LoadPictureForRecord(const std::string& path, const Palette256& libraryPalette,
                            RecordPicture& out, const PictureSizeCheck& check) {
  FileStream file;
  if (Status status = file.Open(path, FileMode::Read); !status) return status;
  const int64_t size = file.Size();
  if (size < 0 || size > kMaxPictureFileBytes) {
    return Status(StatusCode::TooLarge, "Cannot read file " + path + ". It is too large.");
  }
  std::vector<uint8_t> bytes;
  const auto read = [&](int64_t length) {
    bytes.resize(static_cast<size_t>(length));
    const int64_t got = file.ReadAt(0, bytes.data(), length);
    if (got < 0) return Status(StatusCode::ReadFailed, "Cannot read file " + path + ".");
    bytes.resize(static_cast<size_t>(got));
    return Status::Ok();
  };
  if (check) {
    // The header first, from the file's head: a size the caller refuses is refused before the
    // rest of the file is read or a pixel decoded.
    if (Status status = read(std::min<int64_t>(size, kPictureHeadBytes)); !status) return status;
    if (Status judged =
            JudgeHeader(bytes.data(), bytes.size(), static_cast<uint64_t>(size), check, path, out);
        !judged) {
      return judged;
    }
  }
  if (Status status = read(size); !status) return status;
  // Judged again on the bytes decoded: the file may have changed between the two reads.
  if (check) {
    if (Status judged = JudgeHeader(bytes.data(), bytes.size(), bytes.size(), check, path, out);
        !judged) {
      return judged;
    }
  }
  return NamePictureFailure(DecodePictureForRecord(bytes.data(), bytes.size(), libraryPalette, out),
                            path);
}

}  // namespace vorl
