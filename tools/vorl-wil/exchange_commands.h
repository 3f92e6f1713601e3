#pragma once

// Helpers shared by the export, import and export-range commands.

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cli.h"
#include "library/index_path.h"
#include "library/library_file.h"
#include "library/library_index.h"
#include "library/library_walk.h"
#include "platform/file_stream.h"
#include "platform/integer_text.h"
#include "platform/picture_file.h"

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

// Takes "--format bmp|png" (or "--format=png") out of the arguments. False, with the reason in
// error, when the value is missing or not a format; format stays BMP when the option is not given.
inline bool TakeFormat(std::vector<std::string>& args, PictureFormat& format, std::string& error) {
  format = PictureFormat::Bmp;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string value;
    if (args[i] == "--format") {
      if (i + 1 == args.size()) {
        error = "--format needs a value: bmp or png";
        return false;
      }
      value = args[++i];
    } else if (args[i].rfind("--format=", 0) == 0) {
      value = args[i].substr(9);
    } else {
      rest.push_back(args[i]);
      continue;
    }
    if (!ParsePictureFormat(value, format)) {
      error = "--format takes bmp or png, not '" + value + "'";
      return false;
    }
  }
  args = std::move(rest);
  return true;
}

// Takes a flag out of the arguments wherever it is; true when it was there.
inline bool TakeFlag(std::vector<std::string>& args, const std::string& flag) {
  const auto end = std::remove(args.begin(), args.end(), flag);
  const bool found = end != args.end();
  args.erase(end, args.end());
  return found;
}

// Opens a library in the given mode and walks it; when it cannot, or the library holds no record,
// reports "Error opening <path>" and the reason on the next line, as the window does. A library
// that opens but ends inside an image, or holds fewer than its header counts, is said so in a line
// on err (ShortfallText), as the window says it when it opens one.
inline bool OpenAndWalk(const std::string& path, FileMode mode, FileStream& library,
                        int& libraryType, LibraryIndex& index, std::ostream& err) {
  std::string reason;
  WalkShortfall shortfall;
  if (Status opened = OpenLibraryStream(path, mode, library, libraryType); !opened) {
    reason = OpenFailureReason(path, opened);
  } else if (Status walked = WalkLibrary(library, libraryType, index, nullptr, &shortfall);
             !walked) {
    reason = walked.Message();
  } else if (index.LastIndex < 0) {
    reason = NoRecordReason(library.Size(), libraryType);
  } else {
    if (shortfall.Any()) err << ShortfallText(path, shortfall) << '\n';
    return true;
  }
  err << ErrorOpeningText(path, reason) << '\n';
  return false;
}

// Refuses an output path that is the library being read or its index file (the library's own lock
// would otherwise refuse it as "in use by another program", which is not what happened); true when
// the output is another file.
inline bool OutputIsNotTheLibrary(const FileStream& library, const std::string& libraryPath,
                                  const std::string& outputPath, std::ostream& err) {
  const char* what = nullptr;
  struct stat output {};
  struct stat index {};
  if (library.IsFileAt(outputPath)) {
    what = "It is the library being read; choose another output file.";
  } else if (::stat(outputPath.c_str(), &output) == 0 &&
             ::stat(IndexPathOf(libraryPath).c_str(), &index) == 0 &&
             output.st_dev == index.st_dev && output.st_ino == index.st_ino) {
    what = "It is the index file of the library being read; choose another output file.";
  }
  if (what == nullptr) return true;
  err << "Cannot create file " << outputPath << ". " << what << '\n';
  return false;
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
