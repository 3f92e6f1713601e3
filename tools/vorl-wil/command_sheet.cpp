/*
 * Draws a range of library images as a grid into a PNG, optionally with a JSON atlas, and prints
 * the place of each image. ParseSheetArguments fills a SheetArguments or gives a reason for the
 * usage error. RunSheet then checks the range against the library and the output paths against the
 * files being read, and only after that lets WriteSheet create anything. The layout handed to
 * WriteSheet also serves the advice after a failure and the printed lines after a success.
 */
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "cli.h"
#include "exchange_commands.h"
#include "sheet/sheet_render.h"
#include "terminal_progress.h"

namespace vorl::cli {

namespace {

constexpr int kDefaultColumns = 16;
constexpr int kDefaultCell = 64;
// Both limits are inclusive, as NumberOption refuses only what is below the low or above the high
// one.
constexpr int kMinCell = 16;
constexpr int kMaxCell = 2048;
constexpr int kMaxColumns = 4096;

// The initial values stand for options not given. An empty Atlas means that no atlas was asked
// for, which is why an empty --json value is refused.
struct SheetArguments {
  std::vector<std::string> Positional;
  int Columns = kDefaultColumns;
  int Cell = kDefaultCell;
  bool Invert = false;
  bool Rgba = false;
  std::string Atlas;
};

// Reads "--name N" or "--name=N" at args[i] into value; false (with the reason) when the value is
// missing, not a number or outside [low, high].
bool NumberOption(const std::vector<std::string>& args, size_t& i, const std::string& name, int low,
                  int high, int& value, std::string& reason) {
  // The caller must have matched args[i] as the name alone or the name followed by "=". In the
  // first form i is moved on to the value, so that the caller's loop does not read it again as an
  // argument. In the second the name and the "=" are skipped: "--cell=32" is cut after 7
  // characters and leaves "32". value is changed only on success.
  std::string text;
  if (args[i] == name) {
    if (i + 1 >= args.size()) {
      reason = name + " needs a number";
      return false;
    }
    text = args[++i];
  } else {
    text = args[i].substr(name.size() + 1);
  }
  int32_t number = 0;
  if (!ParseInteger(text, number) || number < low || number > high) {
    reason = name + " must be a whole number from " + std::to_string(low) + " to " +
             std::to_string(high) + ", not '" + text + "'";
    return false;
  }
  value = number;
  return true;
}

// Reads the arguments in one pass and stops at the first bad one, leaving parsed partly filled, so
// it is of use only after true. When an option with a value is repeated, the last one counts.
bool ParseSheetArguments(const std::vector<std::string>& args, SheetArguments& parsed,
                         std::string& reason) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Asking for the "=" keeps "--columnsX" from passing as --columns; it falls through to the
    // unknown option message.
    auto is = [&arg](const std::string& name) {
      return arg == name || arg.rfind(name + "=", 0) == 0;
    };
    if (arg == "--invert") {
      parsed.Invert = true;
    } else if (arg == "--rgba") {
      parsed.Rgba = true;
    } else if (is("--json")) {
      if (arg == "--json" && i + 1 >= args.size()) {
        reason = "--json needs the atlas file to write";
        return false;
      }
      // arg stays bound to the option itself while i moves to the path after it. The 7 is the
      // length of "--json=".
      parsed.Atlas = arg == "--json" ? args[++i] : arg.substr(7);
      if (parsed.Atlas.empty()) {
        reason = "--json needs the atlas file to write";
        return false;
      }
    } else if (is("--columns")) {
      if (!NumberOption(args, i, "--columns", 1, kMaxColumns, parsed.Columns, reason)) return false;
    } else if (is("--cell")) {
      if (!NumberOption(args, i, "--cell", kMinCell, kMaxCell, parsed.Cell, reason)) return false;
    } else if (arg.rfind("--", 0) == 0) {
      // Only a double dash marks an option, so "-1" goes on as a positional argument and is judged
      // as a number.
      reason = "unknown option '" + arg + "'";
      return false;
    } else {
      parsed.Positional.push_back(arg);
    }
  }
  if (parsed.Positional.size() != 4) {
    reason = "sheet takes LIBRARY FIRST LAST OUT.png";
    return false;
  }
  if (parsed.Rgba && parsed.Invert) {
    reason = "--rgba makes index 0 transparent and --invert draws it as 255; give one of them";
    return false;
  }
  return true;
}

}  // namespace

// Draws a range of images as a grid into a PNG (and its atlas as JSON when asked) and prints where
// each image lies in it.
int RunSheet(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const Command* self = exchange::FindCommand(RunSheet);
  SheetArguments parsed;
  std::string reason;
  if (!ParseSheetArguments(args, parsed, reason)) return UsageError(err, reason, self);
  int32_t first = 0;
  int32_t last = 0;
  // Each pair joins a copy of the argument's text with the address of the variable it fills, so
  // that both numbers share one check and one message.
  for (const auto& [text, number] :
       {std::pair{parsed.Positional[1], &first}, std::pair{parsed.Positional[2], &last}}) {
    if (!ParseInteger(text, *number)) {
      return UsageError(err, "FIRST and LAST must be whole numbers, not '" + text + "'", self);
    }
  }
  if (last < first) return UsageError(err, "LAST must not be below FIRST", self);
  const std::string& libraryPath = parsed.Positional[0];
  const std::string& pngPath = parsed.Positional[3];

  FileStream library;
  int libraryType = 1;
  LibraryIndex index;
  // With LAST not below FIRST, checking the two ends is enough to place the whole range inside the
  // library.
  if (!exchange::OpenAndWalk(libraryPath, FileMode::Read, library, libraryType, index, err) ||
      !exchange::ImageInLibrary(first, index, err) || !exchange::ImageInLibrary(last, index, err)) {
    return kExitFailure;
  }
  // Must come before WriteSheet, which creates the files. It also needs the library already open,
  // because the output path is compared with the open file.
  if (!exchange::OutputIsNotTheLibrary(library, libraryPath, pngPath, err) ||
      (!parsed.Atlas.empty() &&
       !exchange::OutputIsNotTheLibrary(library, libraryPath, parsed.Atlas, err))) {
    return kExitFailure;
  }

  SheetLayout layout;
  // A sheet is not made wider than its range: images 0 to 4 are five, so the default of 16 columns
  // becomes 5.
  layout.Columns = std::min(parsed.Columns, last - first + 1);
  layout.Cell = parsed.Cell;
  Status written;
  {
    const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
    TerminalProgress progress(err, "Drawing the sheet");
    const SheetFiles files{pngPath, parsed.Rgba ? PngPixels::Rgba : PngPixels::Indexed,
                           parsed.Atlas};
    written = WriteSheet(library, libraryType, index, first, last, layout, parsed.Invert, files,
                         terminal ? &progress : nullptr);
  }
  if (!written) {
    err << written.Message();
    // What to change, in this command's options.
    switch (SheetSideTooLarge(layout, int64_t{last} - first + 1)) {
      case SheetSide::Width:
        err << " Use fewer --columns or a smaller --cell.";
        break;
      case SheetSide::Height:
        err << " Use more --columns, a smaller --cell or a shorter range.";
        break;
      // Neither side is too large, so the failure has another cause and its message stands without
      // advice.
      case SheetSide::None:
        break;
    }
    err << '\n';
    return kExitFailure;
  }
  // Worked out from the same index, range and layout as the drawing, so the lines match the sheet.
  // They are printed whether or not an atlas file was asked for.
  for (const AtlasEntry& entry : SheetAtlas(index, first, last, layout)) {
    out << AtlasLine(entry) << '\n';
  }
  return kExitOk;
}

}  // namespace vorl::cli
