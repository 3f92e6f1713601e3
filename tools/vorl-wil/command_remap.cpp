/*
 * Replaces palette indexes in a range of a library's images according to FROM:TO pairs. The pairs
 * are parsed before the library is opened; then the walk supplies the offsets and the last image
 * number, against which the range is checked. The rewrite runs between journal Begin and End, and
 * the library is closed before the outcome is reported, so that rewrite, close and journal can
 * each decide the exit code.
 */
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli.h"
#include "colour/library_remap.h"
#include "journal/edit_text.h"
#include "journal_commands.h"
#include "library/library_file.h"
#include "library/library_index.h"
#include "library/library_walk.h"
#include "platform/file_stream.h"
#include "terminal_progress.h"

namespace vorl::cli {

namespace {

const Command* RemapCommand() {
  for (const Command& each : Commands()) {
    if (each.Run == RunRemap) return &each;
  }
  return nullptr;
}

// A palette index as given on the command line: decimal 0–255, digits only.
bool ParsePaletteIndex(const std::string& text, uint8_t& value) {
  // Three characters at most keep number at 999 or below, so the sum cannot overflow. "007" is
  // read as 7, "256" gets through the loop but fails the test after it, and "+5" fails at its
  // first character.
  if (text.empty() || text.size() > 3) return false;
  int number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number > 255) return false;
  value = static_cast<uint8_t>(number);
  return true;
}

// "FROM:TO"
bool ParsePair(const std::string& text, uint8_t& from, uint8_t& to) {
  // Splits at the first colon. "1:2:3" leaves "2:3" as the second part, which fails on its colon,
  // and ":5" fails on its empty first part. When the second part is bad, from has already been
  // set, so callers must not use it after false.
  const size_t colon = text.find(':');
  return colon != std::string::npos && ParsePaletteIndex(text.substr(0, colon), from) &&
         ParsePaletteIndex(text.substr(colon + 1), to);
}

}  // namespace

int RunRemap(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args = arguments;
  const bool noUndo = journal::TakeNoUndo(args);
  const Command* self = RemapCommand();
  if (args.size() == 1 && IsHelpOption(args[0])) {
    out << UsageText(self);
    return kExitOk;
  }
  if (args.size() < 4) return UsageError(err, "remap needs LIBRARY START END FROM:TO...", self);
  // The subtraction cannot wrap below zero, because fewer than four arguments were refused just
  // above.
  if (args.size() - 3 > kMaxMappingPairs) {
    return UsageError(err, "remap takes at most 256 FROM:TO pairs", self);
  }
  ColourMapping mapping;
  for (size_t at = 3; at < args.size(); ++at) {
    uint8_t from = 0;
    uint8_t to = 0;
    if (!ParsePair(args[at], from, to)) {
      return UsageError(err, "'" + args[at] + "' is not FROM:TO with palette indexes 0-255", self);
    }
    mapping.Add(from, to);
  }
  const std::string& path = args[0];

  // The library is held for reading and writing from the walk to the end of the rewrite, as the
  // viewer holds it, so nothing can change it in between.
  FileStream library;
  int libraryType = 1;
  if (Status opened = OpenLibraryStream(path, FileMode::ReadWrite, library, libraryType); !opened) {
    err << opened.Message() << '\n';
    return kExitFailure;
  }
  LibraryIndex index;
  // A walk that succeeds but finds no record leaves LastIndex below 0 and is reported as an
  // opening error as well.
  if (!WalkLibrary(library, libraryType, index) || index.LastIndex < 0) {
    err << ErrorOpeningText(path) << '\n';
    return kExitFailure;
  }
  ImageRange range;
  if (Status checked = CheckRemapRange(args[1], args[2], index.LastIndex, range); !checked) {
    err << checked.Message() << '\n';
    return kExitFailure;
  }

  Journal undo;
  // A start after the end is not an error: no edit is begun, the remap is still called with that
  // range, and success ends in "nothing to rewrite".
  if (range.Start <= range.End) {
    if (!journal::Open(library, undo, noUndo, err) ||
        !journal::Begin(undo, library, EditKind::ColourReplace,
                        ColourReplaceEditText(range.Start, range.End), err)) {
      return kExitFailure;
    }
  }
  RemapResult result;
  {
    TerminalProgress terminal(err, "Remapping");
    const bool onTerminal = ::isatty(STDERR_FILENO) == 1;
    result = RemapLibrary(library, libraryType, index.Offsets, range.Start, range.End, mapping,
                          onTerminal ? &terminal : nullptr, undo.Log());
  }
  // Asked before End finishes the edit, because the failure text depends on whether one was being
  // recorded.
  const bool journaled = undo.Recording();
  const bool ended = journal::End(undo, library, result.Outcome.IsOk(), err);
  Status closed = library.Close();
  // The remap's own failure is reported ahead of a failed close or End. The rolled-back wording is
  // used only when an edit was recorded and End succeeded; otherwise the plain message stands,
  // which promises no rollback.
  if (!result.Outcome) {
    const std::string text = journaled && ended ? RolledBackRemapFailure(result.Outcome).Message()
                                                : result.Outcome.Message();
    err << text << '\n';
    return kExitFailure;
  }
  if (!closed) {
    err << closed.Message() << '\n';
    return kExitFailure;
  }
  // No message is added here, as End was given err for its own report.
  if (!ended) return kExitFailure;
  if (range.Start > range.End) {
    out << "nothing to rewrite: start " << range.Start << " is after end " << range.End << '\n';
  } else {
    out << "rewrote images " << range.Start << " to " << range.End << '\n';
  }
  return kExitOk;
}

}  // namespace vorl::cli
