#pragma once

#include <memory>
#include <string>

#include "platform/bitmap8.h"
#include "platform/replacing_file.h"
#include "platform/status.h"

namespace vorl {

// Writes an animated GIF frame by frame: one global colour table (the given palette), palette
// index 0 transparent, and every frame disposed to the transparent background before the next
// is drawn, so that a reader composing the frames shows each frame alone. Frames are placed at
// their own position on the canvas and keep their palette indexes exactly. The file appears under
// its name only when Finish succeeds; a writer destroyed before that leaves nothing behind.
class GifAnimationWriter {
 public:
  // Plays in the file at most: the loop count field holds 16 bits and counts repeats after the
  // first play.
  static constexpr int kMaxPlays = 65536;
  static constexpr int kMaxSide = 65535;

  GifAnimationWriter();
  ~GifAnimationWriter();
  GifAnimationWriter(const GifAnimationWriter&) = delete;
  GifAnimationWriter& operator=(const GifAnimationWriter&) = delete;

  // plays: how many times a viewer plays the animation, 0 for ever (1 writes no loop extension,
  // as a single play needs none).
  Status Open(const std::string& path, int canvasWidth, int canvasHeight, const Palette256& palette,
              int plays);
  // A non-empty frame whose rectangle at (x, y) lies within the canvas; delay in hundredths of a
  // second.
  Status AddFrame(const Bitmap8& frame, int x, int y, int delayHundredths);
  Status Finish();

 private:
  struct Encoder;
  Status GifFailure(int error);

  ReplacingFile FFile;
  std::unique_ptr<Encoder> FEncoder;
  int FWidth = 0;
  int FHeight = 0;
  int FFrames = 0;
};

}  // namespace vorl
