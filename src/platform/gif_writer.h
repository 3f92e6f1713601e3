#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap8.h"
#include "platform/replacing_file.h"
#include "platform/status.h"

namespace vorl {

// What a reader does with a frame's rectangle before it draws the next frame.
enum class GifDisposal {
  Keep = 1,   // leave the frame's pixels as they are
  Clear = 2,  // clear the rectangle to the transparent background
};

// The control block before a frame: how long it shows, what happens to it after, and which index
// of its colour table leaves the pixel below as it is (-1: none).
struct GifFrameControl {
  int DelayHundredths = 0;
  GifDisposal Disposal = GifDisposal::Clear;
  int Transparent = -1;
};

// Writes an animated GIF frame by frame. A frame is either a whole picture (AddFrame: palette
// index 0 transparent, the rectangle cleared before the next frame, so a reader composing the
// frames shows each frame alone), or an image block encoded beforehand by GifImageEncoder with
// its own control (AddEncodedFrame). The file appears under its name only when Finish succeeds;
// a writer destroyed before that leaves nothing behind.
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
  // as a single play needs none). The global colour table is the palette's 256 entries, or the
  // given colours (2, 4, 8, ... 256 of them); the background is entry 0.
  Status Open(const std::string& path, int canvasWidth, int canvasHeight, const Palette256& palette,
              int plays);
  Status Open(const std::string& path, int canvasWidth, int canvasHeight,
              const std::vector<Rgb>& colours, int plays);
  // A non-empty frame whose rectangle at (x, y) lies within the canvas; delay in hundredths of a
  // second.
  Status AddFrame(const Bitmap8& frame, int x, int y, int delayHundredths);
  // A frame whose image block (descriptor, local colour table, picture data) GifImageEncoder made
  // for this file's global table.
  Status AddEncodedFrame(const GifFrameControl& control, const std::vector<uint8_t>& imageBlock);
  Status Finish();

  const std::string& Path() const { return FFile.Path(); }

 private:
  struct Encoder;
  Status GifFailure(int error);
  Status PutControl(const GifFrameControl& control);

  ReplacingFile FFile;
  std::unique_ptr<Encoder> FEncoder;
  int FWidth = 0;
  int FHeight = 0;
  int FFrames = 0;
};

// A GIF colour table holds a power of two entries, at least 2: the size for count colours.
int GifTableSize(int count);

// Encodes single image blocks (image descriptor, optional local colour table, LZW data) in memory,
// coding as giflib does but without its calls for every pixel, so that different ways of writing
// a frame can be compared by their bytes and the smallest handed to
// GifAnimationWriter::AddEncodedFrame.
class GifImageEncoder {
 public:
  // The file's global table holds globalColours entries (a power of two): it sets the code size
  // of frames without a table of their own.
  explicit GifImageEncoder(int globalColours);
  ~GifImageEncoder();
  GifImageEncoder(const GifImageEncoder&) = delete;
  GifImageEncoder& operator=(const GifImageEncoder&) = delete;

  // pixels: width × height indexes, rows top first, each below the size of the table in use
  // (localColours when not empty, a power of two entries; else the global one). out receives the
  // block; false when the encoder fails (out of memory).
  bool Encode(int x, int y, int width, int height, const std::vector<uint8_t>& pixels,
              const std::vector<Rgb>& localColours, std::vector<uint8_t>& out);

 private:
  struct State;
  std::unique_ptr<State> FState;
};

}  // namespace vorl
