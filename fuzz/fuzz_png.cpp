// Decodes arbitrary bytes as a PNG. Whatever decodes must hold together: the size within the
// limits and in the one result that holds the pixels; an indexed picture comes back unchanged
// through our PNG writer and a second read; a true-colour picture from a file without alpha or
// transparency is opaque, and one from a grey file is grey.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "exchange/record_picture.h"
#include "fuzz_check.h"
#include "library/palette.h"
#include "platform/png_codec.h"
#include "platform/png_reader.h"

namespace {

// Deflate lets a few kilobytes stand for a picture of millions of pixels (1 bit each, before they
// are widened to four bytes), which take the same paths as small ones, only far slower. Inputs
// whose header states more than kMaxFuzzedPixels that the reader would decode are left out; those
// it refuses before allocating (beyond its limits, or more pixels than the file could hold) run.
constexpr uint64_t kMaxFuzzedPixels = uint64_t{1} << 18;

uint32_t BigEndian(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

int Channels(int colourType) {
  return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
}

bool SlowToDecode(const uint8_t* data, size_t size) {
  if (size < 33) return false;
  const uint64_t width = BigEndian(data + 16);
  const uint64_t height = BigEndian(data + 20);
  const uint64_t bits = static_cast<uint64_t>(Channels(data[25])) * data[24];
  const uint64_t area = width * height;
  return area > kMaxFuzzedPixels && area <= static_cast<uint64_t>(vorl::kMaxPngReadPixels) &&
         width <= vorl::kMaxPngReadSide && height <= vorl::kMaxPngReadSide &&
         height * ((width * bits + 7) / 8) <= 1032 * static_cast<uint64_t>(size);
}

bool Holds(const uint8_t* data, size_t size, const char* text) {
  return memmem(data, size, text, std::strlen(text)) != nullptr;
}

const std::string& RoundTripPath() {
  static const std::string path = "/tmp/vorl-fuzz-png-" + std::to_string(::getpid()) + ".png";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (SlowToDecode(data, size)) return 0;
  vorl::DecodedPicture picture;
  const vorl::Status status = vorl::DecodePng(data, size, picture);
  // The way Import and Build New Library read a file that starts as a PNG: refused alike, and
  // when read, indexes only from an indexed file, colours of the picture's size otherwise.
  if (vorl::HasPngSignature(data, size)) {
    vorl::RecordPicture forRecord;
    const vorl::Status recordStatus =
        vorl::DecodePictureForRecord(data, size, vorl::BuiltInPalette(), forRecord);
    VORL_FUZZ_CHECK(recordStatus.Code() == status.Code());
    if (recordStatus) {
      VORL_FUZZ_CHECK(forRecord.Png && forRecord.Width == picture.Width &&
                      forRecord.Height == picture.Height);
      if (forRecord.Content == vorl::RecordPicture::Kind::Indexes) {
        VORL_FUZZ_CHECK(picture.Indexed && forRecord.Indexes.SamePixels(picture.Image));
      } else {
        VORL_FUZZ_CHECK(forRecord.Content == vorl::RecordPicture::Kind::Colours);
        VORL_FUZZ_CHECK(forRecord.Colours.Width == picture.Width &&
                        forRecord.Colours.Height == picture.Height);
      }
    }
  }
  if (!status) {
    VORL_FUZZ_CHECK(status.Code() == vorl::StatusCode::InvalidBitmap ||
                    status.Code() == vorl::StatusCode::TooLarge);
    VORL_FUZZ_CHECK(status.Message().rfind(vorl::kInvalidPngText, 0) == 0);
    return 0;
  }
  VORL_FUZZ_CHECK(picture.Width > 0 && picture.Width <= vorl::kMaxPngReadSide);
  VORL_FUZZ_CHECK(picture.Height > 0 && picture.Height <= vorl::kMaxPngReadSide);
  const int colourType = data[25];  // IHDR comes first in every file libpng takes
  const bool transparency = Holds(data, size, "tRNS");
  if (picture.Indexed) {
    VORL_FUZZ_CHECK(colourType == 3 && picture.Colours.Empty());
    VORL_FUZZ_CHECK(picture.Image.Width() == picture.Width);
    VORL_FUZZ_CHECK(picture.Image.Height() == picture.Height);
    VORL_FUZZ_CHECK(vorl::SavePngFile(RoundTripPath(), picture.Image).IsOk());
    vorl::DecodedPicture again;
    VORL_FUZZ_CHECK(vorl::LoadPngFile(RoundTripPath(), again).IsOk());
    std::remove(RoundTripPath().c_str());
    VORL_FUZZ_CHECK(again.Indexed);
    VORL_FUZZ_CHECK(again.Image.SamePixels(picture.Image));
    VORL_FUZZ_CHECK(again.Image.Palette() == picture.Image.Palette());
    return 0;
  }
  VORL_FUZZ_CHECK(picture.Image.Empty());
  VORL_FUZZ_CHECK(colourType != 3 || transparency);  // indexed is read as colours only for tRNS
  VORL_FUZZ_CHECK(picture.Colours.Width == picture.Width);
  VORL_FUZZ_CHECK(picture.Colours.Height == picture.Height);
  VORL_FUZZ_CHECK(picture.Colours.Pixels.size() ==
                  static_cast<size_t>(picture.Width) * static_cast<size_t>(picture.Height) * 4);
  const bool opaque = (colourType == 0 || colourType == 2) && !transparency;
  const bool grey = colourType == 0 || colourType == 4;
  const std::vector<uint8_t>& pixels = picture.Colours.Pixels;
  for (size_t at = 0; at < pixels.size(); at += 4) {
    if (opaque) VORL_FUZZ_CHECK(pixels[at + 3] == 255);
    if (grey) VORL_FUZZ_CHECK(pixels[at] == pixels[at + 1] && pixels[at + 1] == pixels[at + 2]);
  }
  return 0;
}
