#include "animation/animation_gif.h"

#include "animation/playback_timeline.h"
#include "library/palette.h"
#include "library/record_loader.h"
#include "platform/gif_writer.h"

namespace vorl {

Status WriteAnimationGif(const FileStream& library, int libraryType, const LibraryIndex& index,
                         const AnimationLayout& layout, const std::string& path,
                         int framesPerSecond, bool invert, int plays, Progress* progress) {
  if (layout.Frames.empty()) {
    return Status(StatusCode::Refused, "The range holds no image with pixels to animate.");
  }
  GifAnimationWriter writer;
  Status status =
      writer.Open(path, layout.CanvasWidth, layout.CanvasHeight, BuiltInPalette(), plays);
  if (!status) return status;
  const int delay = GifDelayHundredths(framesPerSecond);
  Bitmap8 picture;
  const auto frames = static_cast<int64_t>(layout.Frames.size());
  int64_t done = 0;
  for (const AnimationFrame& frame : layout.Frames) {
    if (progress != nullptr) {
      progress->SetPercent(static_cast<int>(100 * done++ / frames));
      progress->Pump();
    }
    const int slot = frame.Image + 1;
    if (!index.HoldsRecord(slot) ||
        !LoadRecordPixels(library, libraryType, index.Offsets[static_cast<size_t>(slot)],
                          frame.Width, frame.Height, invert, picture)) {
      return Status(StatusCode::ReadFailed, "Cannot read image " + std::to_string(frame.Image) +
                                                " from file " + library.Path() + ".");
    }
    status = writer.AddFrame(picture, frame.X, frame.Y, delay);
    if (!status) return status;
  }
  return writer.Finish();
}

}  // namespace vorl
