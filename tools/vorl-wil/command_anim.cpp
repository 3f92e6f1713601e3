/*
 * Turns a range of library images into an animated GIF from the command line. The arguments are
 * parsed into one options structure, then the library is opened and its index walked, and the
 * range, the output path and the canvas size are checked before anything is written. The layout
 * worked out from the index serves both the GIF writer and the listing printed at the end. Wrong
 * arguments return the usage code, while a problem with the library, the range or the writing
 * returns the failure code.
 */
#include <unistd.h>

#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "animation/animation_frames.h"
#include "animation/animation_gif.h"
#include "animation/playback_timeline.h"
#include "cli.h"
#include "exchange_commands.h"
#include "platform/gif_writer.h"
#include "terminal_progress.h"

namespace vorl::cli {

namespace {

// The defaults hold for options not given. Plays 0 means that the animation repeats for ever.
struct AnimOptions {
  std::vector<std::string> Positional;
  int32_t Fps = kDefaultFramesPerSecond;
  int32_t Plays = 0;
  bool Placements = true;
  bool Invert = false;
};

// Reads the arguments; on a wrong one returns its reason.
std::string ParseAnimArguments(const std::vector<std::string>& args, AnimOptions& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--no-placements") {
      options.Placements = false;
    } else if (arg == "--invert") {
      options.Invert = true;
    } else if (arg == "--fps" || arg == "--loop" || arg.starts_with("--fps=") ||
               arg.starts_with("--loop=")) {
      // The prefix is enough to tell the two apart, because this branch is entered only for --fps
      // and --loop, with or without "=".
      const bool fps = arg.starts_with("--fps");
      const size_t equals = arg.find('=');
      std::string value;
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // The next argument is taken even if it begins with a dash, so "--loop -1" is refused for
        // its range and not as an unknown option.
        value = args[++i];
      } else {
        return arg + " needs a value";
      }
      int32_t number = 0;
      if (fps) {
        if (!ParseInteger(value, number) || number < kMinFramesPerSecond ||
            number > kMaxFramesPerSecond) {
          return "--fps must be a whole number from 1 to 60, not '" + value + "'";
        }
        options.Fps = number;
      } else {
        if (!ParseInteger(value, number) || number < 0 || number > GifAnimationWriter::kMaxPlays) {
          return "--loop must be a whole number from 0 (for ever) to 65536, not '" + value + "'";
        }
        options.Plays = number;
      }
    } else if (arg.size() > 1 && arg[0] == '-' && (arg[1] < '0' || arg[1] > '9')) {
      // A dash followed by a digit does not come here: "-5" is kept as a positional argument, so
      // that it is judged as an image number.
      return "unknown option '" + arg + "'";
    } else {
      options.Positional.push_back(arg);
    }
  }
  if (options.Positional.size() != 4) return "anim takes LIBRARY FIRST LAST OUT.gif";
  return {};
}

}  // namespace

// Writes images FIRST to LAST as an animated GIF laid out as the window's Play Range shows them.
int RunAnim(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const Command* self = exchange::FindCommand(RunAnim);
  AnimOptions options;
  if (const std::string reason = ParseAnimArguments(args, options); !reason.empty()) {
    return UsageError(err, reason, self);
  }
  int32_t range[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    // Positional 0 is the library, so FIRST and LAST are at 1 and 2.
    const std::string& text = options.Positional[static_cast<size_t>(i) + 1];
    if (!ParseInteger(text, range[i])) {
      return UsageError(err, "FIRST and LAST must be whole numbers, not '" + text + "'", self);
    }
  }
  const std::string& gifPath = options.Positional[3];

  FileStream library;
  int libraryType = 1;
  LibraryIndex index;
  // The order of these tests matters: OpenAndWalk fills the index that ImageInLibrary looks in,
  // and || stops at the first failure.
  if (!exchange::OpenAndWalk(options.Positional[0], FileMode::Read, library, libraryType, index,
                             err) ||
      !exchange::ImageInLibrary(range[0], index, err) ||
      !exchange::ImageInLibrary(range[1], index, err)) {
    return kExitFailure;
  }
  if (range[1] < range[0]) {
    err << "LAST (" << range[1] << ") comes before FIRST (" << range[0] << ").\n";
    return kExitFailure;
  }
  // Must come before the writing, as an output path naming the library would otherwise replace the
  // file being read.
  if (!exchange::OutputIsNotTheLibrary(library, options.Positional[0], gifPath, err)) {
    return kExitFailure;
  }
  const AnimationLayout layout = LayOutAnimation(index, range[0], range[1], options.Placements);
  if (layout.Frames.empty()) {
    err << "Images " << range[0] << " to " << range[1]
        << " are all empty slots; there is nothing to animate.\n";
    return kExitFailure;
  }
  // GIF stores the canvas sides in 16 bits. Far-apart placements can exceed that even when each
  // image is small, hence the hint in the message.
  if (layout.CanvasWidth > GifAnimationWriter::kMaxSide ||
      layout.CanvasHeight > GifAnimationWriter::kMaxSide) {
    err << "At their placements the frames span " << layout.CanvasWidth << " x "
        << layout.CanvasHeight
        << " pixels, more than a GIF can hold (65535 x 65535); try --no-placements.\n";
    return kExitFailure;
  }
  Status status;
  {
    // Progress is shown only when err is the process's own stderr and that is a terminal; a
    // redirected stderr or another stream gets none.
    const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
    // Lives only in this block, so it is gone before an error message or the listing is printed.
    TerminalProgress progress(err, "Writing the animation");
    status = WriteAnimationGif(library, libraryType, index, layout, gifPath, options.Fps,
                               options.Invert, options.Plays, terminal ? &progress : nullptr);
  }
  if (!status) {
    err << status.Message() << '\n';
    return kExitFailure;
  }
  // Printed only once the GIF is written: the canvas size, then one line per frame with its image
  // number and position, separated by tabs.
  out << "canvas " << layout.CanvasWidth << ' ' << layout.CanvasHeight << '\n';
  for (const AnimationFrame& frame : layout.Frames) {
    out << frame.Image << '\t' << frame.X << '\t' << frame.Y << '\n';
  }
  return kExitOk;
}

}  // namespace vorl::cli
