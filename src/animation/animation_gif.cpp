#include "animation/animation_gif.h"

#include <array>
#include <vector>

#include "animation/playback_timeline.h"
#include "library/palette.h"
#include "library/record_loader.h"
#include "platform/compact_gif_writer.h"

namespace vorl {

namespace {

// Frames of up to this many bytes of pixels together are read once.
constexpr int64_t kKeptFrameBytes = int64_t{64} << 20;

Status LoadFrame(const FileStream& library, int libraryType, const LibraryIndex& index,
                 const AnimationFrame& frame, bool invert, Bitmap8& picture) {
  const int slot = frame.Image + 1;
  if (!index.HoldsRecord(slot) ||
      !LoadRecordPixels(library, libraryType, index.Offsets[static_cast<size_t>(slot)], frame.Width,
                        frame.Height, invert, picture)) {
    return Status(StatusCode::ReadFailed, "Cannot read image " + std::to_string(frame.Image) +
                                              " from file " + library.Path() + ".");
  }
  return Status::Ok();
}

}  // namespace

Status WriteAnimationGif(const FileStream& library, int libraryType, const LibraryIndex& index,
                         const AnimationLayout& layout, const std::string& path,
                         int framesPerSecond, bool invert, int plays, Progress* progress) {
  if (layout.Frames.empty()) {
    return Status(StatusCode::Refused, "The range holds no image with pixels to animate.");
  }
  // The colour table holds only the colours the frames use, so they are all read before the
  // first is written: kept from that reading when they take at most kKeptFrameBytes, else read
  // again one at a time (a read is cheap beside the encoding).
  const bool keep = layout.PixelBytes() <= kKeptFrameBytes;
  std::vector<Bitmap8> kept(keep ? layout.Frames.size() : 0);
  std::array<bool, 256> used{};
  Bitmap8 picture;
  for (size_t i = 0; i < layout.Frames.size(); ++i) {
    Bitmap8& read = keep ? kept[i] : picture;
    if (Status status = LoadFrame(library, libraryType, index, layout.Frames[i], invert, read);
        !status) {
      return status;
    }
    for (int y = 0; y < read.Height(); ++y) {
      const uint8_t* row = read.ScanLine(y);
      for (int x = 0; x < read.Width(); ++x) used[row[x]] = true;
    }
  }
  CompactGifWriter writer;
  Status status =
      writer.Open(path, layout.CanvasWidth, layout.CanvasHeight, BuiltInPalette(), used, plays);
  if (!status) return status;
  const int delay = GifDelayHundredths(framesPerSecond);
  const auto frames = static_cast<int64_t>(layout.Frames.size());
  for (size_t i = 0; i < layout.Frames.size(); ++i) {
    if (progress != nullptr) {
      progress->SetPercent(static_cast<int>(100 * static_cast<int64_t>(i) / frames));
      progress->Pump();
    }
    const AnimationFrame& frame = layout.Frames[i];
    if (!keep) status = LoadFrame(library, libraryType, index, frame, invert, picture);
    if (status) status = writer.AddFrame(keep ? kept[i] : picture, frame.X, frame.Y, delay);
    if (!status) return status;
  }
  return writer.Finish();
}

}  // namespace vorl
