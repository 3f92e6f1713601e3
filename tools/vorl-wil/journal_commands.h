#pragma once

// The undo journal around the commands that edit a library (import, remap, merge), and the undo,
// redo and history commands.

#include <ostream>
#include <string>

#include "journal/journal.h"
#include "journal/journal_limits.h"
#include "platform/file_stream.h"

namespace vorl::cli::journal {

// Opens the journal of a library held open. When it cannot be opened the edit still runs, without
// undo, and stderr says so.
inline void Open(const FileStream& library, Journal& journal, std::ostream& err) {
  if (Status opened = journal.Open(library, ReadJournalLimits(kProgramSettingsKey)); !opened) {
    err << "vorl-wil: warning: this edit cannot be undone: " << opened.Message() << '\n';
  }
}

// Starts recording an edit; false (reported) when the journal refuses it, for example while an
// interrupted edit waits to be restored.
inline bool Begin(Journal& journal, const FileStream& library, EditKind kind,
                  const std::string& description, std::ostream& err) {
  if (!journal.IsOpen()) return true;
  if (Status begun = journal.Begin(library, kind, description); !begun) {
    err << begun.Message() << '\n';
    if (journal.Interrupted() != nullptr) {
      err << "Run 'vorl-wil undo " << library.Path() << "' to restore the library first.\n";
    }
    return false;
  }
  return true;
}

// Ends the recording: marks the edit done, or puts back what a failed edit wrote. False
// (reported) when that fails; true also when no edit was being recorded.
inline bool End(Journal& journal, FileStream& library, bool succeeded, std::ostream& err) {
  if (!journal.Recording()) return true;
  const Status ended = succeeded ? journal.Finish(library) : journal.Abandon(library);
  if (ended) return true;
  err << ended.Message() << '\n';
  return false;
}

}  // namespace vorl::cli::journal
