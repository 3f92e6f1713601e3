/*
 * Appends one library to another under the journal. The target is opened for reading and writing,
 * an edit is begun, MergeLibrary runs with the journal's log, and the edit is ended with word of
 * whether the merge succeeded. That order must stay, since the edit has to be open before the
 * library changes.
 */
#include <unistd.h>

#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "builder/library_merge.h"
#include "cli.h"
#include "exchange_commands.h"
#include "journal/edit_text.h"
#include "journal_commands.h"
#include "library/library_file.h"
#include "platform/file_stream.h"
#include "platform/progress.h"
#include "terminal_progress.h"

namespace vorl::cli {

// Appends the records of OTHER_LIBRARY to LIBRARY (and entries to LIBRARY's index file when there
// is one), as the window's Merge command does.
int RunMerge(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  // A copy that TakeNoUndo can change, so that the count check below sees only the two library
  // paths.
  std::vector<std::string> args = arguments;
  const bool noUndo = journal::TakeNoUndo(args);
  const Command* self = exchange::FindCommand(RunMerge);
  if (args.size() == 1 && IsHelpOption(args[0])) {
    out << UsageText(self);
    return kExitOk;
  }
  if (args.size() != 2) return UsageError(err, "merge takes LIBRARY OTHER_LIBRARY", self);

  FileStream library;
  int libraryType = 1;
  if (Status status = OpenLibraryStream(args[0], FileMode::ReadWrite, library, libraryType);
      !status) {
    err << status.Message() << '\n';
    return kExitFailure;
  }
  Journal undo;
  // Begin runs only if Open succeeded, and a failure of either stops the command before the merge
  // touches the library.
  if (!journal::Open(library, undo, noUndo, err) ||
      !journal::Begin(undo, library, EditKind::Merge, MergeEditText(args[1]), err)) {
    return kExitFailure;
  }
  MergeResult result;
  {
    const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
    TerminalProgress progress(err, "Merging");
    result = MergeLibrary(library, libraryType, args[0], args[1], terminal ? &progress : nullptr,
                          undo.Log());
  }
  // End is called after a failed merge too, with false. Its own result is kept for later, so a
  // merge that succeeded still prints its message before a failed End turns the exit code into a
  // failure.
  const bool ended = journal::End(undo, library, result.Outcome == MergeOutcome::Merged, err);
  if (result.Outcome != MergeOutcome::Merged) {
    err << exchange::TerminalText(result.Message) << '\n';
    return kExitFailure;
  }
  out << result.Message << '\n';
  if (!ended) return kExitFailure;
  // Closed by hand because a failure to close must reach the exit code, which a destructor could
  // not do.
  if (Status closed = library.Close(); !closed) {
    err << closed.Message() << '\n';
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace vorl::cli
