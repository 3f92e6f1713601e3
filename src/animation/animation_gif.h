#pragma once

#include <string>

#include "animation/animation_frames.h"
#include "platform/file_stream.h"
#include "platform/progress.h"
#include "platform/status.h"

namespace vorl {

// Writes the frames of a layout as an animated GIF with the built-in palette: each frame at its
// place on the layout's canvas for GifDelayHundredths(framesPerSecond), index 0 transparent, each
// frame replacing the one before; plays times (0: for ever). Frames are read one at a time through
// the library stream (index 0 becoming 255 with invert). The file is replaced only when it was
// written whole.
Status WriteAnimationGif(const FileStream& library, int libraryType, const LibraryIndex& index,
                         const AnimationLayout& layout, const std::string& path,
                         int framesPerSecond, bool invert, int plays, Progress* progress = nullptr);

}  // namespace vorl
