/*
 * Exports a run of images from one library into a folder and says how many were written. Options
 * are stripped first, then the three numbers are read, then the library is opened and walked, and
 * only then may the folder be created. ExportRange does the work, and its outcome carries both a
 * status and a count, which the closing messages combine.
 */
#include <unistd.h>

#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "cli.h"
#include "exchange/export_range.h"
#include "exchange_commands.h"
#include "library/palette.h"
#include "platform/bitmap8.h"
#include "platform/paths.h"
#include "platform/progress.h"
#include "terminal_progress.h"

namespace vorl::cli {

// Exports a range of images into an export tree as the window's Export Range does.
int RunExportRange(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const Command* self = exchange::FindCommand(RunExportRange);
  if (args.size() == 1 && IsHelpOption(args[0])) {
    out << UsageText(self);
    return kExitOk;
  }
  std::vector<std::string> options = args;
  PictureFormat format = PictureFormat::Bmp;
  std::string formatError;
  if (!exchange::TakeFormat(options, format, formatError)) {
    return UsageError(err, formatError, self);
  }
  bool invert = false;
  const std::vector<std::string> positional = exchange::WithoutInvert(options, invert);
  if (positional.size() != 5) {
    return UsageError(err, "export-range takes LIBRARY FIRST LAST OFFSET FOLDER", self);
  }
  int32_t numbers[3] = {0, 0, 0};
  // The library path is positional[0], so numbers[0] to numbers[2] come from positional[1] to
  // positional[3].
  for (int i = 0; i < 3; ++i) {
    const std::string& text = positional[static_cast<size_t>(i) + 1];
    if (!ParseInteger(text, numbers[i])) {
      return UsageError(err, "FIRST, LAST and OFFSET must be whole numbers, not '" + text + "'",
                        self);
    }
  }

  FileStream library;
  int libraryType = 1;
  LibraryIndex index;
  if (!exchange::OpenAndWalk(positional[0], FileMode::Read, library, libraryType, index, err)) {
    return kExitFailure;
  }
  // A folder named on the command line may be new; the window's folder picker gives an existing
  // one.
  if (ExportRangeAccepted(index, numbers[0], numbers[1]) && !positional[4].empty()) {
    (void)CreateFolders(positional[4]);  // a failure shows when the first file cannot be created
  }
  // One picture serves the whole call, and it gets the built-in palette before ExportRange
  // receives it.
  Bitmap8 picture;
  picture.SetPalette(BuiltInPalette());
  ExportRangeOutcome outcome;
  {
    // A null progress is passed unless err is std::cerr itself and is a terminal, so redirected
    // output gets no progress display.
    const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
    TerminalProgress progress(err, "Exporting");
    outcome =
        ExportRange(library, libraryType, index, numbers[0], numbers[1], numbers[2], positional[4],
                    invert, terminal ? &progress : nullptr, picture, nullptr, format);
  }
  if (!outcome.Result) {
    err << outcome.Result.Message() << '\n';
    // A refused range gets its message alone. After any other failure the count tells the user how
    // much of the export was done, as in "1 image was written before the failure."
    if (outcome.Result.Code() != StatusCode::Refused) {
      err << outcome.Written << (outcome.Written == 1 ? " image was" : " images were")
          << " written before the failure.\n";
    }
    return kExitFailure;
  }
  out << "Export Complete! " << outcome.Written
      << (outcome.Written == 1 ? " image written.\n" : " images written.\n");
  return kExitOk;
}

}  // namespace vorl::cli
