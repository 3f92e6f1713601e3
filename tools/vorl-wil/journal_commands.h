#pragma once

// The undo journal around the commands that edit a library (import, remap, merge), and the undo,
// redo and history commands.

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/journal_limits.h"
#include "platform/file_stream.h"

namespace vorl::cli::journal {

// The option that makes an edit without undo: for users who want the plain speed, and the way
// on when the journal cannot be written.
inline constexpr const char* kNoUndoOption = "--no-undo";

// Takes --no-undo out of args; true when it was there.
inline bool TakeNoUndo(std::vector<std::string>& args) {
  const auto found = std::find(args.begin(), args.end(), kNoUndoOption);
  if (found == args.end()) return false;
  args.erase(found);
  return true;
}

inline void TellNoUndo(std::ostream& err) {
  err << "To make the edit without undo, run the command again with " << kNoUndoOption << ".\n";
}

// Opens the journal of a library held open, unless the edit is made without undo. False
// (reported, with how to go on without undo) when it cannot be opened: the edit is refused.
inline bool Open(const FileStream& library, Journal& journal, bool noUndo, std::ostream& err) {
  if (noUndo) return true;
  if (Status opened = journal.Open(library, ReadJournalLimits(kProgramSettingsKey)); !opened) {
    err << opened.Message() << '\n';
    TellNoUndo(err);
    return false;
  }
  return true;
}

// Starts recording an edit; false (reported) when the journal refuses it: while an interrupted
// edit waits to be restored, or when the journal cannot be written (the edit is then refused,
// and the user told how to make it without undo).
inline bool Begin(Journal& journal, FileStream& library, EditKind kind,
                  const std::string& description, std::ostream& err) {
  if (!journal.IsOpen()) return true;
  if (Status begun = journal.Begin(library, kind, description); !begun) {
    err << begun.Message() << '\n';
    if (journal.Interrupted() != nullptr) {
      err << "Run 'vorl-wil undo " << library.Path() << "' to restore the library first.\n";
    } else {
      TellNoUndo(err);
    }
    return false;
  }
  return true;
}

// Ends the recording: marks the edit done, or puts back what a failed edit wrote, and ends with
// the library on disk (a Colour Replace does not wait for it as it goes: its entry is settled,
// so that a restart of the machine finds nothing to restore). False (reported) when that fails;
// true also when no edit was being recorded.
inline bool End(Journal& journal, FileStream& library, bool succeeded, std::ostream& err) {
  if (!journal.Recording()) return true;
  Status ended = succeeded ? journal.Finish(library) : journal.Abandon(library);
  if (ended) ended = journal.Settle(library);
  if (ended) return true;
  err << ended.Message() << '\n';
  return false;
}

}  // namespace vorl::cli::journal
