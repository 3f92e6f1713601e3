#pragma once

// Applies one entry of a library's history: an undo, a redo, or the restore of a step a crash cut
// short. Each goes through the passes of undo_passes.h in their order, so that nothing is written
// before the entry and the files are checked, and each state it enters is first allowed by the
// rules of entry_states.h and then marked in the entry. An entry found damaged before anything is
// written is set aside.

#include <functional>
#include <string>

#include "journal/action_progress.h"
#include "journal/journal_entry.h"
#include "journal/undo_passes.h"
#include "platform/file_stream.h"
#include "platform/progress.h"
#include "platform/status.h"

namespace vorl {

class UndoEngine {
 public:
  struct Setup {
    FileStream& Library;    // held for writing
    std::string IndexPath;  // the library's index where it is found now (empty: none)
    // The boot this program runs in (empty: every step waits for the library to reach the disk).
    std::string Boot;
    // Reads an entry's records whole (once); an entry it cannot read is left not sound.
    std::function<Status(JournalEntry&)> Parse;
    // Told the percentage of the bytes gone through (checked, then applied) and pumped between
    // chunks; never asked to stop: an undo is not stopped half way.
    Progress* Sink = nullptr;
  };
  explicit UndoEngine(Setup setup);

  // Takes back `entry` (done). `newer`: the entry after it (null when none), whose files must be
  // found as its undo left them, or the undo is refused.
  Status Undo(JournalEntry& entry, JournalEntry* newer);
  // Puts `entry` (undone) back in. `older`: the entry before it (null when none), whose files
  // must be found as its edit left them.
  Status Redo(JournalEntry& entry, JournalEntry* older);
  // Puts back to where it began the step of `entry` that was cut short; `dropped`: the entry is
  // to be deleted now (an edit put back, its writes on the disk).
  Status Restore(JournalEntry& entry, bool& dropped);
  // Puts back what an edit that failed may have written (its entry still being recorded): its
  // replaced bytes and the files' former lengths, flushed.
  Status PutBack(JournalEntry& entry);

 private:
  PassFiles Files() const { return {FSetup.Library, FSetup.IndexPath}; }
  PassOptions Options(EditSide side, const std::string& verb);
  // Parses the entry and reads every record of the side to be put back (before: the replaced
  // bytes; after: the kept bytes and translated stretches), planning the progress of the passes
  // to come; a damaged entry is set aside and named. checkFiles: CheckFiles will run on the entry
  // (an undo or redo, not a restore), and reads the translated stretches' records itself.
  Status Prepare(JournalEntry& entry, EditSide side, const std::string& verb, bool checkFiles);
  // The files must be as the whole history says, not only where this entry wrote.
  Status CheckNeighbour(const JournalEntry& entry, JournalEntry* neighbour, bool redo,
                        const std::string& verb);
  // Whether the state the entry is brought to may be marked before the library reaches the disk:
  // a rewrite through tables brought to its edit's side, or (unsettled) back to its former side.
  bool MarksBeforeFlush(const JournalEntry& entry, EditSide side) const;
  // Brings the files to `side` and marks the step under way (an undo or redo) finished; when
  // they cannot be brought over, puts them back where the step began.
  Status Apply(JournalEntry& entry, EditSide side, const std::string& verb);
  // Brings the files to `side` and takes the step of `event`.
  Status Bring(JournalEntry& entry, EditSide side, EntryEvent event, const std::string& verb,
               bool& dropped);
  // Sets aside an entry found damaged before anything was written, and says so.
  static Status SetAsideDamaged(JournalEntry& entry, const std::string& verb, const Status& why);

  Setup FSetup;
  ActionProgress FMeter;
};

}  // namespace vorl
