/*
 * Loads, probes and saves pictures by handing the work to the PNG or BMP codec. Loading and
 * probing choose by the PNG signature, and whatever lacks it goes to the BMP decoder; saving goes
 * by the format the caller names. LoadPictureFile and SavePictureFile put the path into the
 * messages they build, while ReadPictureHeader knows no path and passes the codec's status on.
 */
#include "platform/picture_file.h"

#include "platform/bmp_codec.h"
#include "platform/file_stream.h"
#include "platform/png_codec.h"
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
    // The read above had to allow for the larger BMP cap, so the PNG cap can be applied only once
    // the signature is known.
    if (static_cast<int64_t>(text.size()) > kMaxPngFileBytes) {
      return Status(StatusCode::TooLarge, "Cannot read file " + path + ". It is too large.");
    }
    return NamePngFailure(DecodePng(bytes, text.size(), out), path);
  }

  DecodedBmp indexed;
  Status status = DecodeBmp(bytes, text.size(), indexed);
  DecodedPicture result;
  // DecodeBmp supplies the size and depth here, and the colours of a deeper BMP take a second
  // decoding. A depth of 0 marks an empty file, which has no colours to decode and stays not
  // Indexed.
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
  // An invalid bitmap gets the fixed text in place of the decoder's message. Other failures,
  // including one from the second decoding, keep their message and gain the path.
  if (status.Code() == StatusCode::InvalidBitmap) {
    return Status(StatusCode::InvalidBitmap, std::string(kInvalidBitmapText) + ": " + path);
  }
  if (!status) return Status(status.Code(), status.Message() + ": " + path);
  // Reached only on success, so a failed BMP leaves the caller's picture untouched.
  out = std::move(result);
  return Status::Ok();
}

Status ReadPictureHeader(const uint8_t* head, size_t headSize, uint64_t fileSize,
                         PictureHeader& out) {
  PictureHeader header;
  if (HasPngSignature(head, headSize)) {
    header.Png = true;
    Status status =
        ReadPngSize(head, headSize, fileSize, header.Width, header.Height, header.Indexed);
    if (!status) return status;
  } else {
    int bitsPerPixel = 0;
    Status status =
        ReadBmpSize(head, headSize, fileSize, header.Width, header.Height, bitsPerPixel);
    if (!status) return status;
    // Depth 0, the empty file, counts as indexed here, although LoadPictureFile returns it as not
    // Indexed.
    header.Indexed = bitsPerPixel == 8 || bitsPerPixel == 0;
  }
  out = header;
  return Status::Ok();
}

const char* PictureExtension(PictureFormat format) {
  return format == PictureFormat::Png ? ".png" : ".bmp";
}

bool ParsePictureFormat(std::string_view text, PictureFormat& format) {
  std::string lower(text);
  for (char& c : lower) {
    // Lowers ASCII letters only, so the result does not vary with the locale: "PNG" becomes "png".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "bmp") {
    format = PictureFormat::Bmp;
  } else if (lower == "png") {
    format = PictureFormat::Png;
  } else {
    return false;
  }
  return true;
}

Status SavePictureFile(const std::string& path, const Bitmap8& picture, PictureFormat format) {
  if (format == PictureFormat::Bmp) return SaveBmpFile(path, picture);
  const std::vector<uint8_t> bytes = EncodePng(picture);
  // EncodePng returns no bytes both for a picture without pixels and for one it could not encode.
  // Only the second is an error; the first goes on to write a 0-byte file.
  if (bytes.empty() && !picture.Empty()) {
    return Status(StatusCode::TooLarge,
                  "Cannot write to file " + path + ". The picture is too large for a PNG file.");
  }
  return WriteWholeFile(path, bytes.data(), static_cast<int64_t>(bytes.size()));
}

}  // namespace vorl
