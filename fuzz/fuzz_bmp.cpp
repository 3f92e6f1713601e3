// Decodes arbitrary bytes as a BMP. Whatever decodes at 8 bits must come back unchanged through the
// encoder and a second decode: same size, same pixels, same palette. The colour decoder agrees:
// it takes the files the indexed decoder takes at 8, 16, 24 and 32 bits, with the same size (and
// at 8 bits the colours of the same pixels), and refuses what that one refuses.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_check.h"
#include "platform/bmp_codec.h"
#include "platform/decoded_picture.h"

namespace {

// An RLE8 stream of a few bytes may validly stand for a picture of any area up to the codec's cap
// of 2^28 pixels (an early end-of-bitmap marker leaves the rest blank), and decoding one fills the
// whole picture. Such pictures take the same paths as small ones, only hundreds of times slower, so
// inputs whose header states an area between kMaxFuzzedPixels and the cap are left out; areas
// above the cap still run, as the codec refuses them before allocating anything.
constexpr int64_t kMaxFuzzedPixels = int64_t{1} << 16;
constexpr int64_t kCodecMaxPixels = int64_t{1} << 28;

int64_t Field(const uint8_t* data, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | data[at + static_cast<size_t>(i)];
  return bytes == 4 ? static_cast<int32_t>(value) : static_cast<int64_t>(value);
}

// The area the information header states, or 0 when the input is too short to state one.
int64_t StatedArea(const uint8_t* data, size_t size) {
  if (size < 26) return 0;
  const bool core = Field(data, 14, 4) == 12;
  const int64_t width = core ? Field(data, 18, 2) : Field(data, 18, 4);
  const int64_t height = core ? Field(data, 20, 2) : Field(data, 22, 4);
  return std::llabs(width) * std::llabs(height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t area = StatedArea(data, size);
  if (area > kMaxFuzzedPixels && area <= kCodecMaxPixels) return 0;

  vorl::DecodedBmp decoded;
  vorl::RgbaImage colours;
  const vorl::Status coloursRead = vorl::DecodeBmpColours(data, size, colours);
  if (!vorl::DecodeBmp(data, size, decoded)) {
    VORL_FUZZ_CHECK(coloursRead.Code() == vorl::StatusCode::InvalidBitmap);
    return 0;
  }
  const int depth = decoded.BitsPerPixel;
  if (coloursRead.Code() == vorl::StatusCode::TooLarge) {
    VORL_FUZZ_CHECK(int64_t{decoded.Width} * decoded.Height > (int64_t{1} << 26));
  } else if (depth == 1 || depth == 4) {
    VORL_FUZZ_CHECK(coloursRead.Code() == vorl::StatusCode::Refused);
  } else if (coloursRead) {
    VORL_FUZZ_CHECK(colours.Width == decoded.Width && colours.Height == decoded.Height);
    if (depth == 8) VORL_FUZZ_CHECK(colours == vorl::ColoursOf(decoded.Image));
  } else {
    // Only bit fields that are not runs of bits are refused beyond what the indexed decoder checks.
    VORL_FUZZ_CHECK(coloursRead.Code() == vorl::StatusCode::InvalidBitmap);
    VORL_FUZZ_CHECK(depth == 16 || depth == 32);
  }
  if (size == 0) {
    VORL_FUZZ_CHECK(decoded.BitsPerPixel == 0 && decoded.Image.Empty());
    return 0;
  }
  VORL_FUZZ_CHECK(decoded.Width > 0 && decoded.Height > 0);
  if (decoded.BitsPerPixel != 8) {
    VORL_FUZZ_CHECK(decoded.Image.Empty());  // other depths are measured, not decoded
    return 0;
  }
  VORL_FUZZ_CHECK(decoded.Image.Width() == decoded.Width);
  VORL_FUZZ_CHECK(decoded.Image.Height() == decoded.Height);

  const std::vector<uint8_t> bytes = vorl::EncodeBmp(decoded.Image);
  VORL_FUZZ_CHECK(!bytes.empty());
  vorl::DecodedBmp again;
  VORL_FUZZ_CHECK(vorl::DecodeBmp(bytes.data(), bytes.size(), again).IsOk());
  VORL_FUZZ_CHECK(again.BitsPerPixel == 8);
  VORL_FUZZ_CHECK(again.Image.SamePixels(decoded.Image));
  VORL_FUZZ_CHECK(again.Image.Palette() == decoded.Image.Palette());
  return 0;
}
