/*
 * Chooses which library images form an animation, places them on a common canvas and reads their
 * pixels. LayOutAnimation works from the index alone; LoadAnimationFrames then reads the pictures
 * of that layout, keeping its order, so entry i of both lists is the same frame. Index arrays are
 * addressed by slot, which is the image number plus one.
 */
#include "animation/animation_frames.h"

#include <algorithm>
#include <limits>

#include "library/library_format.h"
#include "library/record_loader.h"

namespace vorl {

// Besides empty and oversized pictures, exactly 1 × 1 and 4 × 1 are refused; 1 × 4 passes.
bool IsAnimationFrame(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxShownSide || height > kMaxShownSide) return false;
  return !((width == 1 && height == 1) || (width == 4 && height == 1));
}

int64_t AnimationLayout::PixelBytes() const {
  int64_t bytes = 0;
  // One byte is counted per pixel, and the product is widened first so that it cannot overflow
  // int.
  for (const AnimationFrame& frame : Frames) bytes += int64_t{frame.Width} * frame.Height;
  return bytes;
}

AnimationLayout LayOutAnimation(const LibraryIndex& index, int first, int last, bool placements) {
  AnimationLayout layout;
  first = std::max(first, 0);
  last = std::min(last, index.LastIndex);
  for (int image = first; image <= last; ++image) {
    const auto s = static_cast<size_t>(image) + 1;
    // HoldsRecord must come first: the sizes are read only for a slot that holds a record.
    if (!index.HoldsRecord(image + 1) || !IsAnimationFrame(index.Widths[s], index.Heights[s])) {
      continue;
    }
    AnimationFrame frame;
    frame.Image = image;
    frame.Width = index.Widths[s];
    frame.Height = index.Heights[s];
    if (placements) {
      frame.X = index.PlacementX[s];
      frame.Y = index.PlacementY[s];
    }
    layout.Frames.push_back(frame);
  }
  // With no frames the extremes below would keep their starting limits, and right - left would
  // overflow.
  if (layout.Frames.empty()) return layout;

  // The canvas spans the frames' rectangles; then every frame moves by the same amount so that
  // the canvas starts at 0, 0.
  int left = std::numeric_limits<int>::max();
  int top = std::numeric_limits<int>::max();
  int right = std::numeric_limits<int>::min();
  int bottom = std::numeric_limits<int>::min();
  for (const AnimationFrame& frame : layout.Frames) {
    left = std::min(left, frame.X);
    top = std::min(top, frame.Y);
    right = std::max(right, frame.X + frame.Width);
    bottom = std::max(bottom, frame.Y + frame.Height);
  }
  // Frames at X = -5 (width 10) and X = 3 (width 4) give left -5 and right 7: they move to 0 and
  // 8, the canvas is 12 wide and OriginX is 5, where placement 0 now lies.
  for (AnimationFrame& frame : layout.Frames) {
    frame.X -= left;
    frame.Y -= top;
  }
  layout.CanvasWidth = right - left;
  layout.CanvasHeight = bottom - top;
  layout.OriginX = -left;
  layout.OriginY = -top;
  return layout;
}

Status LoadAnimationFrames(const FileStream& library, int libraryType, const LibraryIndex& index,
                           const AnimationLayout& layout, bool invert, AnimationPictures& out) {
  AnimationPictures pictures;
  pictures.Frames.resize(layout.Frames.size());
  for (size_t i = 0; i < layout.Frames.size(); ++i) {
    const AnimationFrame& frame = layout.Frames[i];
    const int slot = frame.Image + 1;
    // The index may differ from the one the layout was made from, so each slot is checked again
    // before its offset is used.
    if (!index.HoldsRecord(slot)) {
      return Status(StatusCode::InvalidData,
                    "Image " + std::to_string(frame.Image) + " is no longer in the library.");
    }
    if (!LoadRecordPixels(library, libraryType, index.Offsets[static_cast<size_t>(slot)],
                          frame.Width, frame.Height, invert, pictures.Frames[i])) {
      return Status(StatusCode::ReadFailed, "Cannot read image " + std::to_string(frame.Image) +
                                                " from file " + library.Path() + ".");
    }
  }
  // The caller's pictures are replaced only once every frame has been read; a failure leaves them
  // untouched.
  out = std::move(pictures);
  return Status::Ok();
}

}  // namespace vorl
