#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/library_index.h"
#include "platform/bitmap8.h"
#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl {

// Whether a record of this size is drawn as a frame: empty slots (1 × 1, 4 × 1, 0 wide or high)
// and records too large to be shown (sides above 2048) are skipped.
bool IsAnimationFrame(int width, int height);

// One frame of an animation: the image it shows and where its top-left corner sits on the canvas.
struct AnimationFrame {
  int Image = 0;
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
};

// The frames of a range of images laid out on one canvas. With placements, every frame sits at
// its placement offset from one common origin and the canvas is the union of the frames'
// rectangles there (its top-left at the smallest x and y); without, every frame sits at the
// top-left of a canvas as large as the largest frame.
struct AnimationLayout {
  int CanvasWidth = 0;
  int CanvasHeight = 0;
  // Where the common origin (placement 0, 0) lies on the canvas; 0, 0 without placements.
  int OriginX = 0;
  int OriginY = 0;
  std::vector<AnimationFrame> Frames;
  // The frames' own pixels together, in bytes.
  int64_t PixelBytes() const;
};

// The frames of images first to last (clamped to the library; none when last < first), empty
// slots skipped, in order.
AnimationLayout LayOutAnimation(const LibraryIndex& index, int first, int last, bool placements);

// The pixels of every frame of a layout, read once through the library stream (index 0 becoming
// 255 with invert), in the layout's order. The index is only read.
struct AnimationPictures {
  std::vector<Bitmap8> Frames;
};
Status LoadAnimationFrames(const FileStream& library, int libraryType, const LibraryIndex& index,
                           const AnimationLayout& layout, bool invert, AnimationPictures& out);

}  // namespace vorl
