#include "platform/gif_writer.h"

#include <gif_lib.h>

#include <cstring>
#include <vector>

namespace vorl {

namespace {

constexpr int kTransparentIndex = 0;

int WriteToFile(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* file = static_cast<ReplacingFile*>(gif->UserData);
  return file->Write(bytes, count) ? count : 0;
}

}  // namespace

struct GifAnimationWriter::Encoder {
  GifFileType* Gif = nullptr;
  std::vector<GifPixelType> Row;
  ~Encoder() {
    if (Gif != nullptr) EGifCloseFile(Gif, nullptr);
  }
};

GifAnimationWriter::GifAnimationWriter() = default;

GifAnimationWriter::~GifAnimationWriter() {
  FEncoder.reset();
  FFile.Abandon();
}

Status GifAnimationWriter::GifFailure(int error) {
  // A failed write of our own says more than the encoder's code for it.
  Status written = FFile.Failure();
  FEncoder.reset();
  FFile.Abandon();
  if (!written) return written;
  return Status(StatusCode::WriteFailed,
                "Cannot write to file " + FFile.Path() + ". " + GifErrorString(error) + ".");
}

Status GifAnimationWriter::Open(const std::string& path, int canvasWidth, int canvasHeight,
                                const Palette256& palette, int plays) {
  FEncoder.reset();
  FFrames = 0;
  if (canvasWidth < 1 || canvasHeight < 1 || canvasWidth > kMaxSide || canvasHeight > kMaxSide) {
    return Status(StatusCode::TooLarge, "Cannot write to file " + path +
                                            ". A GIF picture is 1 to 65535 pixels wide and "
                                            "high; this one would be " +
                                            std::to_string(canvasWidth) + " x " +
                                            std::to_string(canvasHeight) + ".");
  }
  if (plays < 0 || plays > kMaxPlays) {
    return Status(StatusCode::Refused, "The number of plays must be from 0 (for ever) to 65536.");
  }
  Status status = FFile.Open(path);
  if (!status) return status;
  FWidth = canvasWidth;
  FHeight = canvasHeight;

  int error = 0;
  FEncoder = std::make_unique<Encoder>();
  FEncoder->Gif = EGifOpen(&FFile, WriteToFile, &error);
  if (FEncoder->Gif == nullptr) return GifFailure(error);
  GifFileType* gif = FEncoder->Gif;
  EGifSetGifVersion(gif, true);

  GifColorType colours[256];
  for (size_t i = 0; i < 256; ++i) colours[i] = {palette[i].red, palette[i].green, palette[i].blue};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  if (map == nullptr) return GifFailure(E_GIF_ERR_NOT_ENOUGH_MEM);
  const int put = EGifPutScreenDesc(gif, canvasWidth, canvasHeight, 8, kTransparentIndex, map);
  GifFreeMapObject(map);
  if (put != GIF_OK) return GifFailure(gif->Error);

  if (plays != 1) {
    // The loop extension counts the repeats after the first play; 0 repeats for ever.
    const int repeats = plays == 0 ? 0 : plays - 1;
    const GifByteType loop[3] = {1, static_cast<GifByteType>(repeats & 0xFF),
                                 static_cast<GifByteType>(repeats >> 8)};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") != GIF_OK ||
        EGifPutExtensionBlock(gif, 3, loop) != GIF_OK || EGifPutExtensionTrailer(gif) != GIF_OK) {
      return GifFailure(gif->Error);
    }
  }
  return Status::Ok();
}

Status GifAnimationWriter::AddFrame(const Bitmap8& frame, int x, int y, int delayHundredths) {
  if (!FEncoder) {
    return Status(StatusCode::WriteFailed, "Cannot write to file " + FFile.Path() + ".");
  }
  if (frame.Empty() || x < 0 || y < 0 || x + frame.Width() > FWidth ||
      y + frame.Height() > FHeight || delayHundredths < 0 || delayHundredths > 65535) {
    return Status(StatusCode::Refused, "A frame of " + std::to_string(frame.Width()) + " x " +
                                           std::to_string(frame.Height()) + " at " +
                                           std::to_string(x) + ", " + std::to_string(y) +
                                           " does not fit the animation.");
  }
  GifFileType* gif = FEncoder->Gif;
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_BACKGROUND;
  control.UserInputFlag = false;
  control.DelayTime = delayHundredths;
  control.TransparentColor = kTransparentIndex;
  GifByteType extension[4];
  const size_t length = EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) !=
          GIF_OK ||
      EGifPutImageDesc(gif, x, y, frame.Width(), frame.Height(), false, nullptr) != GIF_OK) {
    return GifFailure(gif->Error);
  }
  // The encoder masks the row it is given in place, so it gets a copy.
  std::vector<GifPixelType>& row = FEncoder->Row;
  row.resize(static_cast<size_t>(frame.Width()));
  for (int line = 0; line < frame.Height(); ++line) {
    std::memcpy(row.data(), frame.ScanLine(line), row.size());
    if (EGifPutLine(gif, row.data(), frame.Width()) != GIF_OK) return GifFailure(gif->Error);
  }
  ++FFrames;
  return Status::Ok();
}

Status GifAnimationWriter::Finish() {
  if (!FEncoder) {
    return Status(StatusCode::WriteFailed, "Cannot write to file " + FFile.Path() + ".");
  }
  if (FFrames == 0) {
    FEncoder.reset();
    FFile.Abandon();
    return Status(StatusCode::Refused, "An animation needs at least one frame.");
  }
  int error = 0;
  GifFileType* gif = FEncoder->Gif;
  FEncoder->Gif = nullptr;
  if (EGifCloseFile(gif, &error) != GIF_OK) {
    FEncoder.reset();
    return GifFailure(error);
  }
  FEncoder.reset();
  return FFile.Commit();
}

}  // namespace vorl
