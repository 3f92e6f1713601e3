#pragma once

// Helpers shared by the export, import and export-range commands.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cli.h"
#include "library/library_file.h"
#include "library/library_index.h"
#include "library/library_walk.h"
#include "platform/file_stream.h"
#include "platform/integer_text.h"

namespace vorl::cli::exchange {

// The table entry of the command whose function is run (for its usage line).
inline const Command* FindCommand(int (*run)(const std::vector<std::string>&, std::ostream&,
                                             std::ostream&)) {
  for (const Command& each : Commands()) {
    if (each.Run == run) return &each;
  }
  return nullptr;
}

// Splits the arguments into the positional ones and a --invert flag anywhere among them.
inline std::vector<std::string> WithoutInvert(const std::vector<std::string>& args, bool& invert) {
  std::vector<std::string> positional;
  invert = false;
  for (const std::string& arg : args) {
    if (arg == "--invert") {
      invert = true;
    } else {
      positional.push_back(arg);
    }
  }
  return positional;
}

// Opens a library in the given mode and walks it; reports "Error opening <path>" as the window does
// when it cannot, or when the library holds no record.
inline bool OpenAndWalk(const std::string& path, FileMode mode, FileStream& library,
                        int& libraryType, LibraryIndex& index, std::ostream& err) {
  if (!OpenLibraryStream(path, mode, library, libraryType) ||
      !WalkLibrary(library, libraryType, index) || index.LastIndex < 0) {
    err << ErrorOpeningText(path) << '\n';
    return false;
  }
  return true;
}

// Checks an image number against the library; reports when it lies outside.
inline bool ImageInLibrary(int32_t image, const LibraryIndex& index, std::ostream& err) {
  if (image >= 0 && image <= index.LastIndex) return true;
  err << "Image " << image << " is not in the library (images 0 to " << index.LastIndex << ").\n";
  return false;
}

// A message box text made fit for a terminal: carriage returns become line breaks and the tabs
// that widen a message box are dropped.
inline std::string TerminalText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r') {
      out += '\n';
    } else if (c != '\t') {
      out += c;
    }
  }
  return out;
}

}  // namespace vorl::cli::exchange
