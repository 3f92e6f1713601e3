#pragma once

#include <string>

#include "animation/animation_frames.h"
#include "platform/file_stream.h"
#include "platform/progress.h"
#include "platform/status.h"

namespace vorl {

// Writes the frames of a layout as an animated GIF: each frame shows its picture at its place on
// the layout's canvas for GifDelayHundredths(framesPerSecond), index 0 transparent, nothing of the
// frame before left; plays times (0: for ever). The file holds only the colours the frames use and
// each frame cut to what changes (CompactGifWriter): every frame is read (index 0 becoming 255 with
// invert) before the first is written, and read again when they are too many to keep. The file is
// replaced only when it was written whole.
Status WriteAnimationGif(const FileStream& library, int libraryType, const LibraryIndex& index,
                         const AnimationLayout& layout, const std::string& path,
                         int framesPerSecond, bool invert, int plays, Progress* progress = nullptr);

}  // namespace vorl
