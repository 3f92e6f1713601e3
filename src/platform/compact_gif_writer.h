#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap8.h"
#include "platform/gif_writer.h"
#include "platform/status.h"

namespace vorl {

// Writes an animation in which every frame shows one picture at its place on a transparent
// canvas (palette index 0 of a picture showing nothing), as small as giflib's encoder makes it
// without changing a single shown pixel:
// - the colour table holds only the colours the pictures use (plus the transparent entry);
// - each frame is cut to the rectangle that changes from the picture before, drawn over what the
//   previous frame left (disposal Keep) unless a pixel has to turn transparent, which only
//   clearing the previous frame's rectangle can do (disposal Clear, over a rectangle grown to
//   hold those pixels);
// - inside the rectangle, unchanged pixels are written either as they are or as transparent, and
//   with the global colour table or one of the frame's own: a small frame is encoded every way
//   that may pay and the smallest kept; a large one is judged without encoding it twice (fewer
//   runs of one value; its own table when its codes are two bits shorter).
// The last frame clears everything it shows, so a viewer looping back draws the first frame on an
// empty canvas as the first time. A frame is written once the next one is known (its disposal
// depends on it); on a canvas of more than kMaxPlannedPixels every frame is written whole instead
// (memory stays at a few canvases). The file appears only when Finish succeeds.
class CompactGifWriter {
 public:
  static constexpr int64_t kMaxPlannedPixels = int64_t{16} << 20;

  CompactGifWriter();
  ~CompactGifWriter();
  CompactGifWriter(const CompactGifWriter&) = delete;
  CompactGifWriter& operator=(const CompactGifWriter&) = delete;

  // used: the palette indexes the pictures hold (index 0 need not be marked: it is transparent).
  // A picture holding an index not marked is refused.
  Status Open(const std::string& path, int canvasWidth, int canvasHeight, const Palette256& palette,
              const std::array<bool, 256>& used, int plays);
  // A non-empty picture whose rectangle at (x, y) lies within the canvas; delay in hundredths of a
  // second.
  Status AddFrame(const Bitmap8& picture, int x, int y, int delayHundredths);
  Status Finish();

  // The colour table written: entry 0 transparent, then each colour the used indexes show once.
  const std::vector<Rgb>& Colours() const { return FColours; }

 private:
  struct Box {
    int Left = 0;
    int Top = 0;
    int Right = 0;  // one past
    int Bottom = 0;
    bool Empty() const { return Right <= Left || Bottom <= Top; }
  };
  // A canvas of table indexes (0: nothing shown), a box that holds every pixel that is not 0, and
  // the table indexes it may show.
  struct Canvas {
    std::vector<uint8_t> Pixels;
    Box Dirty;
    std::array<bool, 256> Shows{};
  };

  static Box Union(const Box& a, const Box& b);
  // Draws picture alone on canvas; returns a palette index the colours leave out, or -1.
  int Compose(const Bitmap8& picture, int x, int y, Canvas& canvas) const;
  template <typename Differs>
  Box FindBox(const Canvas& from, const Canvas& to, const Box& area, Differs differs) const;
  // Where the two pictures differ, and where from shows something that to does not.
  Box ChangedBox(const Canvas& from, const Canvas& to) const;
  Box ClearedBox(const Canvas& from, const Canvas& to) const;
  void ClearBox(Canvas& canvas, const Box& box) const;
  // Writes the pending frame (FShown over FBase) over rect with the given disposal.
  Status Emit(Box rect, GifDisposal disposal, int delay);
  Status WriteWhole(const Bitmap8& picture, int x, int y, int delay);
  static Status Unknown(int index);
  Status Fail(Status status);

  GifAnimationWriter FWriter;
  std::unique_ptr<GifImageEncoder> FEncoder;
  std::array<uint8_t, 256> FMap{};  // palette index → table index
  std::array<bool, 256> FUsed{};
  std::vector<Rgb> FColours;
  int FWidth = 0;
  int FHeight = 0;
  bool FWhole = false;  // every frame written whole: the canvas is too large to plan on
  Canvas FBase;         // what the pending frame is drawn over
  Canvas FShown;        // what shows once it is drawn
  Canvas FNext;         // the picture after it
  bool FPending = false;
  Box FPendingRect;  // where FShown differs from FBase
  int FPendingDelay = 0;
  // Scratch buffers of Emit, kept between frames.
  std::vector<uint8_t> FPixels[2];
  std::vector<uint8_t> FBlock;
  std::vector<Rgb> FLocalColours;
  std::vector<uint8_t> FBest;
};

}  // namespace vorl
