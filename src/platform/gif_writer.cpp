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

// A giflib colour map of the given colours (a power of two of them); nullptr when out of memory.
ColorMapObject* MakeColourMap(const std::vector<Rgb>& colours) {
  std::vector<GifColorType> entries;
  entries.reserve(colours.size());
  for (const Rgb& colour : colours) entries.push_back({colour.red, colour.green, colour.blue});
  return GifMakeMapObject(static_cast<int>(entries.size()), entries.data());
}

int AppendToBuffer(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* buffer = static_cast<std::vector<uint8_t>*>(gif->UserData);
  buffer->insert(buffer->end(), bytes, bytes + count);
  return count;
}

}  // namespace

int GifTableSize(int count) {
  int size = 2;
  while (size < count) size *= 2;
  return size;
}

struct GifImageEncoder::State {
  GifFileType* Gif = nullptr;
  std::vector<uint8_t> Sink;
  std::vector<GifPixelType> Row;
  ~State() {
    if (Gif != nullptr) EGifCloseFile(Gif, nullptr);
  }
};

GifImageEncoder::GifImageEncoder(int globalColours) : FState(std::make_unique<State>()) {
  int error = 0;
  FState->Gif = EGifOpen(&FState->Sink, AppendToBuffer, &error);
  if (FState->Gif == nullptr) return;
  EGifSetGifVersion(FState->Gif, true);
  // Only the global table's size matters here: it sets the code size of frames without their own.
  ColorMapObject* map = MakeColourMap(std::vector<Rgb>(static_cast<size_t>(globalColours)));
  if (map == nullptr ||
      EGifPutScreenDesc(FState->Gif, GifAnimationWriter::kMaxSide, GifAnimationWriter::kMaxSide,
                        map->BitsPerPixel, 0, map) != GIF_OK) {
    EGifCloseFile(FState->Gif, nullptr);
    FState->Gif = nullptr;
  }
  if (map != nullptr) GifFreeMapObject(map);
}

GifImageEncoder::~GifImageEncoder() = default;

bool GifImageEncoder::Encode(int x, int y, int width, int height,
                             const std::vector<uint8_t>& pixels,
                             const std::vector<Rgb>& localColours, std::vector<uint8_t>& out) {
  GifFileType* gif = FState->Gif;
  if (gif == nullptr || width < 1 || height < 1 ||
      pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return false;
  }
  ColorMapObject* local = nullptr;
  if (!localColours.empty()) {
    local = MakeColourMap(localColours);
    if (local == nullptr) return false;
  }
  FState->Sink.clear();
  const int described = EGifPutImageDesc(gif, x, y, width, height, false, local);
  if (local != nullptr) GifFreeMapObject(local);
  if (described != GIF_OK) return false;
  // The encoder masks the row it is given in place, so it gets a copy.
  std::vector<GifPixelType>& row = FState->Row;
  row.resize(static_cast<size_t>(width));
  for (int line = 0; line < height; ++line) {
    std::memcpy(row.data(), pixels.data() + static_cast<size_t>(line) * width, row.size());
    if (EGifPutLine(gif, row.data(), width) != GIF_OK) return false;
  }
  out.assign(FState->Sink.begin(), FState->Sink.end());
  return true;
}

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
  return Open(path, canvasWidth, canvasHeight, std::vector<Rgb>(palette.begin(), palette.end()),
              plays);
}

Status GifAnimationWriter::Open(const std::string& path, int canvasWidth, int canvasHeight,
                                const std::vector<Rgb>& colours, int plays) {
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
  const auto count = static_cast<int>(colours.size());
  if (count < 2 || count > 256 || GifTableSize(count) != count) {
    return Status(
        StatusCode::Refused,
        "A GIF colour table holds 2, 4, 8, ... or 256 colours, not " + std::to_string(count) + ".");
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

  ColorMapObject* map = MakeColourMap(colours);
  if (map == nullptr) return GifFailure(E_GIF_ERR_NOT_ENOUGH_MEM);
  const int put =
      EGifPutScreenDesc(gif, canvasWidth, canvasHeight, map->BitsPerPixel, kTransparentIndex, map);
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

Status GifAnimationWriter::PutControl(const GifFrameControl& control) {
  GifFileType* gif = FEncoder->Gif;
  GraphicsControlBlock block{};
  block.DisposalMode = static_cast<int>(control.Disposal);
  block.UserInputFlag = false;
  block.DelayTime = control.DelayHundredths;
  block.TransparentColor = control.Transparent < 0 ? NO_TRANSPARENT_COLOR : control.Transparent;
  GifByteType extension[4];
  const size_t length = EGifGCBToExtension(&block, extension);
  if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) !=
      GIF_OK) {
    return GifFailure(gif->Error);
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
  if (Status control = PutControl({delayHundredths, GifDisposal::Clear, kTransparentIndex});
      !control) {
    return control;
  }
  GifFileType* gif = FEncoder->Gif;
  if (EGifPutImageDesc(gif, x, y, frame.Width(), frame.Height(), false, nullptr) != GIF_OK) {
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

Status GifAnimationWriter::AddEncodedFrame(const GifFrameControl& control,
                                           const std::vector<uint8_t>& imageBlock) {
  if (!FEncoder) {
    return Status(StatusCode::WriteFailed, "Cannot write to file " + FFile.Path() + ".");
  }
  if (control.DelayHundredths < 0 || control.DelayHundredths > 65535 || imageBlock.empty()) {
    return Status(StatusCode::Refused, "A frame of the animation is not valid.");
  }
  if (Status put = PutControl(control); !put) return put;
  // The encoder holds nothing back between images, so the block follows the control directly.
  if (Status written = FFile.Write(imageBlock.data(), static_cast<int64_t>(imageBlock.size()));
      !written) {
    return GifFailure(E_GIF_ERR_WRITE_FAILED);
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
