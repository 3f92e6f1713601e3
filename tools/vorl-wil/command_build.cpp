/*
 * Turns the build command's arguments into one BuildRequest, runs BuildLibrary on it and reports
 * the result. The arguments are checked before any file is opened. The source library is then
 * opened in a short block of its own, just to learn its type, before the build is handed its path.
 * A completed build reports on out and returns kExitOk; any other outcome puts its notes and
 * message on err and returns kExitFailure.
 */
#include <unistd.h>

#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "builder/library_builder.h"
#include "cli.h"
#include "exchange_commands.h"
#include "library/index_path.h"
#include "library/library_file.h"
#include "platform/file_stream.h"
#include "platform/integer_text.h"
#include "platform/progress.h"
#include "terminal_progress.h"

namespace vorl::cli {

// Builds a new library and index from an export tree, with the headers of SOURCE_LIBRARY and its
// index file, as the window's Build New Library does (start image 0).
int RunBuild(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const Command* self = exchange::FindCommand(RunBuild);
  if (args.size() == 1 && IsHelpOption(args[0])) {
    out << UsageText(self);
    return kExitOk;
  }
  std::vector<std::string> positional;
  bool fast = false;
  bool mapColours = false;
  bool dither = false;
  // Options may stand anywhere among the paths. A word that is none of the three counts as
  // positional, so a mistyped option next to five good arguments makes six and is turned away by
  // the count check.
  for (const std::string& arg : args) {
    if (arg == "--fast") {
      fast = true;
    } else if (arg == "--map-colours") {
      mapColours = true;
    } else if (arg == "--dither") {
      dither = true;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 5) {
    return UsageError(err, "build takes SOURCE_LIBRARY IMAGE_FOLDER END_IMAGE NEW.wil NEW.wix",
                      self);
  }
  int32_t endImage = 0;
  if (!ParseInteger(positional[2], endImage)) {
    return UsageError(err, "END_IMAGE must be a whole number, not '" + positional[2] + "'", self);
  }

  // The type comes from the source library, as the window hands over the open library's.
  BuildRequest request;
  request.SourceLibraryPath = positional[0];
  {
    // The stream lives only in this block, so it is gone before BuildLibrary, which gets paths and
    // not a stream, starts its work.
    FileStream source;
    if (Status status = OpenLibraryStream(request.SourceLibraryPath, FileMode::Read, source,
                                          request.LibraryType);
        !status) {
      err << status.Message() << '\n';
      return kExitFailure;
    }
  }
  request.SourceIndexPath = IndexPathOf(request.SourceLibraryPath);
  request.ImageFolder = positional[1];
  request.StartImage = 0;
  request.EndImage = endImage;
  request.NewLibraryPath = positional[3];
  request.NewIndexPath = positional[4];
  request.FastMode = fast;
  request.MapColours = mapColours;
  request.Dither = dither;

  BuildResult result;
  {
    // Progress is drawn only when err is the process's own std::cerr and that is a terminal. Both
    // tests are needed: isatty looks at the descriptor and knows nothing of the stream the caller
    // passed as err.
    const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
    TerminalProgress progress(err, "Building");
    result = BuildLibrary(request, terminal ? &progress : nullptr);
  }
  const std::string message = exchange::TerminalText(result.Message);
  // What the build chose or changed, image by image: on stdout with a finished build's result.
  std::ostream& notes = result.Outcome == BuildOutcome::Complete ? out : err;
  for (const std::string& note : result.Notes) notes << note << '\n';
  if (result.Outcome == BuildOutcome::Complete) {
    // With one mapped picture and three inexact pixels this reads "Colours mapped to the palette
    // in 1 picture; 3 pixels were not exact."
    if (result.MappedPictures > 0) {
      out << "Colours mapped to the palette in " << result.MappedPictures
          << (result.MappedPictures == 1 ? " picture; " : " pictures; ") << result.InexactPixels
          << (result.InexactPixels == 1 ? " pixel was" : " pixels were") << " not exact.\n";
    }
    out << message << ' ' << result.ImagesBuilt
        << (result.ImagesBuilt == 1 ? " image built.\n" : " images built.\n");
    return kExitOk;
  }
  err << message;
  // Only this outcome names the bitmap; the line break waits until after it so that message and
  // path share a line.
  if (result.Outcome == BuildOutcome::IncorrectColourDepth) err << ": " << result.BitmapPath;
  err << '\n';
  if (result.Mappable) {
    err << "Its colours can be mapped to the library's palette: run the build again with "
           "--map-colours.\n";
  }
  if (!result.NothingWritten.empty()) err << result.NothingWritten << '\n';
  return kExitFailure;
}

}  // namespace vorl::cli
