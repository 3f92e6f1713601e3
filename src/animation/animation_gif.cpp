#include "animation/animation_gif.h"

#include <array>

#include "animation/playback_timeline.h"
#include "library/palette.h"
#include "library/record_loader.h"
#include "platform/compact_gif_writer.h"

namespace vorl {

namespace {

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
  // The colour table holds only the colours the frames use, so they are read twice: once to find
  // those (a read is cheap beside the encoding), once to write them. Nothing of them is kept.
  std::array<bool, 256> used{};
  Bitmap8 picture;
  for (const AnimationFrame& frame : layout.Frames) {
    if (Status read = LoadFrame(library, libraryType, index, frame, invert, picture); !read) {
      return read;
    }
    for (int y = 0; y < picture.Height(); ++y) {
      const uint8_t* row = picture.ScanLine(y);
      for (int x = 0; x < picture.Width(); ++x) used[row[x]] = true;
    }
  }
  CompactGifWriter writer;
  Status status =
      writer.Open(path, layout.CanvasWidth, layout.CanvasHeight, BuiltInPalette(), used, plays);
  if (!status) return status;
  const int delay = GifDelayHundredths(framesPerSecond);
  const auto frames = static_cast<int64_t>(layout.Frames.size());
  int64_t done = 0;
  for (const AnimationFrame& frame : layout.Frames) {
    if (progress != nullptr) {
      progress->SetPercent(static_cast<int>(100 * done++ / frames));
      progress->Pump();
    }
    status = LoadFrame(library, libraryType, index, frame, invert, picture);
    if (status) status = writer.AddFrame(picture, frame.X, frame.Y, delay);
    if (!status) return status;
  }
  return writer.Finish();
}

}  // namespace vorl
