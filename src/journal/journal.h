#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "journal/edit_text.h"
#include "journal/entry_states.h"
#include "journal/journal_entry.h"
#include "platform/change_log.h"
#include "platform/file_stream.h"
#include "platform/progress.h"
#include "platform/status.h"

namespace vorl {

class EntryRecorder;
class UndoEngine;

// How much history a library keeps: the newest edits, at most this many and (but for the newest
// one) at most this many bytes of journal; older ones are dropped.
struct JournalLimits {
  int MaxEdits = 20;
  int64_t MaxBytes = int64_t{1} << 30;
};

// The undo journal of one library: one folder per library under the user's state folder, keyed
// by the library's identity (device, inode and birth time: a renamed library keeps its history, a
// new file of the old name does not inherit it), with one file per edit. Folders are 0700 and
// entries 0600; nothing in it is opened through a symbolic link.
//
// Reading (Open, Reload) never removes or changes anything, and takes only a shared lock on an
// entry while it reads it, so it never stands in a writer's way; an entry another program is
// writing is listed as in use. Everything that removes or rewrites entries (Begin, Finish,
// Abandon, Undo, Redo, RollBack, Discard, Forget) is called while the caller holds the library
// open for writing (its lock keeps every other program out of this journal) and reads the folder
// again first, since another program may have changed it while the library was not held.
//
// An edit is recorded before it is made: the bytes it will replace and the former lengths of the
// files it will grow are written and flushed to disk before the edit writes (ChangeLog). When the
// edit has finished, the files are flushed and the entry is marked done with the new lengths and a
// hash of the bytes written. An undo first keeps the bytes the edit wrote (so a redo can put them
// back) and marks the entry, then puts back the replaced bytes and the former lengths; a redo does
// the reverse. An edit, undo or redo cut short by a crash is found at the next Open (Interrupted())
// and rolled back to where it started by RollBack().
//
// A rewrite through tables (a Colour Replace) is told sector by sector on either side of it, so no
// step of it waits for the library to reach the disk: its edit, undo, redo and restore mark their
// state unsettled, with the boot they were made in. Such an entry is never dropped while
// unsettled: the next writer of this boot first flushes the library and settles it (Settle), and
// one found after a restart of the machine, when part of those writes may be lost, is taken as
// interrupted and restored from its sectors.
//
// An entry is applied only when it is whole and its checks pass, and only after the files were
// found in the state it describes; a damaged entry is set aside (renamed NNN.edit.damaged beside
// the others), listed as damaged, and the edits newer than it stay undoable.
//
// The journal is the one door in; behind it, each rule lives in a unit of its own: the records'
// codecs (records/), the entry's states (entry_states.h), reading the folder and an entry
// (journal_reader.h, entry_reader.h), recording an edit (journal_recorder.h), the passes an undo
// makes and the engine that runs them (undo_passes.h, undo_engine.h), and the limits over the
// whole state folder (journal_state.h).
//
// The library itself is read and written only through the stream the caller holds; the journal
// opens its own files, and the library's index (changed by a merge) where it is found now beside
// the library, never at a path read from an entry.
class Journal {
 public:
  Journal();
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Reads the history of the library held open in `library`; creates nothing (the folder is made
  // by the first edit). stateHome: where journals live (empty: $XDG_STATE_HOME or
  // ~/.local/state).
  [[nodiscard]] Status Open(const FileStream& library, JournalLimits limits = {},
                            const std::string& stateHome = {});
  // The same for a library not held open (to list its history).
  [[nodiscard]] Status Open(const std::string& libraryPath, JournalLimits limits = {},
                            const std::string& stateHome = {});
  bool IsOpen() const { return !FFolder.empty(); }
  const std::string& Folder() const { return FFolder; }
  void SetLimits(JournalLimits limits) { FLimits = limits; }
  // Reads the folder again (another program may have changed it); changes nothing.
  [[nodiscard]] Status Reload();

  // Oldest first.
  const std::vector<JournalEntry>& Entries() const { return FEntries; }
  // The entry left unfinished by a crash, if any.
  const JournalEntry* Interrupted() const;
  // The edit Undo would take back, and the one Redo would put back in (null when none).
  const JournalEntry* NextUndo() const;
  const JournalEntry* NextRedo() const;
  // The entry that stops undo (redo) when NextUndo (NextRedo) is null though edits remain beyond
  // it: one in use, damaged or of an older version.
  const JournalEntry* Blocking(bool redo) const;

  // Starts recording an edit of `library`. Refused while an interrupted entry waits. The edit
  // notes its changes in Log().
  [[nodiscard]] Status Begin(FileStream& library, EditKind kind, const std::string& description);
  ChangeLog* Log();
  bool Recording() const { return FRecorder != nullptr; }
  // The edit succeeded: flushes the changed files, marks the entry done, drops the edits that were
  // undone (they can no longer be redone) and the oldest entries beyond the limits. An edit that
  // changed nothing leaves no entry; when the entry cannot be completed it is dropped (the edit
  // stays, without undo) and the failure says so.
  [[nodiscard]] Status Finish(FileStream& library);
  // The edit failed: puts back what it may have written and forgets it. When that fails too the
  // entry stays, interrupted.
  [[nodiscard]] Status Abandon(FileStream& library);

  // Takes back NextUndo(), or puts back NextRedo(). Refused (StatusCode::Refused, nothing written)
  // when a changed file is no longer as that edit (or undo) left it. `progress` is told the
  // percentage of the bytes gone through (checked, then applied) and pumped between chunks; it is
  // never asked to stop: an undo is not stopped half way.
  [[nodiscard]] Status Undo(FileStream& library, Progress* progress = nullptr);
  [[nodiscard]] Status Redo(FileStream& library, Progress* progress = nullptr);
  // Rolls the interrupted entry back to where it started (reporting as Undo); Discard forgets it
  // instead, leaving the files as they are. An unfinished Colour Replace rolled back is kept
  // (RolledBack, unsettled) until the library is on disk, then dropped by Settle.
  [[nodiscard]] Status RollBack(FileStream& library, Progress* progress = nullptr);
  [[nodiscard]] Status Discard();
  // Drops the whole history of `library` (held open for writing): every entry, damaged ones
  // included, and the folder.
  [[nodiscard]] Status Forget(FileStream& library);
  // Flushes the library when an undo or restore of this boot left it unflushed, then settles
  // their entries (and drops an unfinished edit that was put back). Every action that writes the
  // journal does this first; a program calls it too before it lets go of the library, so that a
  // restart of the machine finds nothing unsettled.
  [[nodiscard]] Status Settle(FileStream& library);
  // The boot this program runs in (BootId()); empty: every undo and restore waits for the disk.
  // Tests set another to stand for a restart of the machine.
  void SetBoot(std::string boot) { FBoot = std::move(boot); }

  // What an interrupted entry was doing, for the question asked at open: "The Colour Replace of
  // images 100–5,099 was interrupted" / "The undo of ..." / "The redo of ...".
  static std::string InterruptedText(const JournalEntry& entry);

 private:
  // Reads the entries the next undo or redo would apply once an action has changed which they are.
  struct ParseNextOnExit {
    Journal& Owner;
    ~ParseNextOnExit() { Owner.ParseNext(); }
  };

  // The index beside the library's name now; empty when no name leads to the library.
  std::string IndexPath() const;
  // Opens the journal of the library of identity `key`, found at realPath (empty: no name leads
  // to it); shownPath names it in messages when it cannot be found.
  Status Open(const std::string& key, const std::string& realPath, const std::string& shownPath,
              JournalLimits limits, const std::string& stateHome);
  // parseNext: also parse the entries the next undo or redo would apply (ParseNext).
  Status Load(bool parseNext);
  void ParseNext();
  Status Parse(JournalEntry& entry);
  // What every action that writes the journal does first, holding the library: reads the folder
  // again, sets damaged entries aside, settles, and drops undone edits a new edit left behind.
  Status Refresh(FileStream& library);
  // The engine an undo, redo or restore of the library goes through.
  UndoEngine Engine(FileStream& library, Progress* progress);
  std::string NothingText(bool redo) const;
  // Moves the entry at `at` by `event` as the rules allow: its mark written, or the entry
  // removed when the step drops it.
  Status Take(size_t at, EntryEvent event);
  // Its state was entered in this boot and the library not yet found on disk since (Settle).
  bool UnsettledHere(const JournalEntry& entry) const {
    return !entry.UnsettledBoot.empty() && entry.UnsettledBoot == FBoot;
  }
  // Deletes an entry's file; refused for one unsettled in this boot (its way back is kept until
  // the library is on disk).
  Status Remove(size_t at);
  // Keeps the newest edits within the limits of this library's history.
  void Prune();
  // Keeps the whole state folder within the limit (journal_state.h). added: the bytes the action
  // that calls it added to this journal (besides what FUncounted counted).
  void PruneState(int64_t added);

  std::string FFolder;
  std::string FKey;  // the library's, and the folder's name
  // Absolute: the name that leads to the library now (followed when it is renamed while held);
  // empty when none does.
  std::string FLibraryPath;
  std::string FLibraryName;  // for messages: where it is now, or where it was last found
  uint64_t FLastNumber = 0;  // the highest number in the folder, damaged entries included
  JournalLimits FLimits;
  std::vector<JournalEntry> FEntries;
  std::unique_ptr<EntryRecorder> FRecorder;
  std::string FBoot;
  int64_t FUncounted = 0;  // the bytes of marks written since PruneState last counted them
};

// $XDG_STATE_HOME when it is an absolute path, else ~/.local/state.
std::string StateHome();

}  // namespace vorl
