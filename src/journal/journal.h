#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "journal/edit_text.h"
#include "platform/change_log.h"
#include "platform/file_stream.h"
#include "platform/progress.h"
#include "platform/status.h"

namespace vorl {

class ActionProgress;

// How much history a library keeps: the newest edits, at most this many and (but for the newest
// one) at most this many bytes of journal; older ones are dropped.
struct JournalLimits {
  int MaxEdits = 20;
  int64_t MaxBytes = int64_t{1} << 30;
};

enum class EntryState {
  Recording,  // an edit began and did not finish: interrupted
  Done,       // the edit is in the library; it can be undone
  Undoing,    // an undo began and did not finish: interrupted
  Undone,     // taken back; it can be redone
  Redoing,    // a redo began and did not finish: interrupted
  // an edit that did not finish, put back by a restore whose writes may not be on the disk yet:
  // kept (neither undone nor redone) until they are, then dropped
  RolledBack,
};

// Whether an entry can be applied. Only a sound entry is undone, redone or rolled back; the others
// are listed with what is wrong (Problem) and never written through.
enum class EntryCondition {
  Sound,
  InUse,    // another program holds it: an edit, undo or redo of the library is under way
  Damaged,  // it does not pass its checks, or belongs to another library; set aside by a writer
  OlderVersion,  // written by an older version of the program, which this one does not apply
};

// One file an edit changed.
struct JournalFile {
  std::string Path;  // absolute, as it was when the edit was made
  uint8_t Role = 0;  // 0 the library, 1 its index: undo finds the file by its role, not its path
  int64_t FormerLength = 0;  // before the edit
  int64_t LengthAfter = 0;   // after it
  // Of the replaced bytes in the order they were noted, and of the bytes the edit wrote there, then
  // of the bytes it appended; translated stretches are checked unit by unit instead.
  uint64_t HashBefore = 0;
  uint64_t HashAfter = 0;
};

// A stretch of bytes kept in an entry's file: the bytes themselves, or for a stretch translated
// through a table (Translated), what it takes to translate it back (TranslatedBytes).
struct JournalPiece {
  uint8_t File = 0;
  int64_t Offset = 0;      // in the changed file
  int64_t Length = 0;      // bytes of the changed file
  int64_t RecordAt = 0;    // where its record starts in the entry's file
  int64_t RecordSize = 0;  // the whole record, checksum included
  bool Translated = false;
  uint32_t Table = 0;  // of a translated stretch, in the entry's Tables
};

// One edit of the history, as its file on disk tells it.
struct JournalEntry {
  uint64_t Number = 0;
  std::string FilePath;
  EditKind Kind = EditKind::Placement;
  std::string Description;
  int64_t Time = 0;  // seconds since 1970
  EntryState State = EntryState::Recording;
  // Of a state entered before the library's writes were flushed (a rewrite through tables made,
  // undone, redone or restored): the boot it was entered in, until the library is found on disk
  // (Journal::Settle). Empty once settled, and for every other state.
  std::string UnsettledBoot;
  // Found unsettled from a boot that has ended: taken as interrupted (an edit or redo as a redo
  // cut short, an undo as an undo cut short, a restore as the edit cut short), not as marked.
  bool WritesLost = false;
  std::vector<JournalFile> Files;                // [0] is the library
  std::vector<std::array<uint8_t, 256>> Tables;  // of translated stretches, in the order noted
  std::vector<JournalPiece> Before;              // the replaced bytes
  std::vector<JournalPiece> After;  // the written and appended bytes, kept by the first undo
  bool AfterKept = false;
  int64_t DoneEnd = 0;  // the entry's file length when the edit was done
  int64_t Size = 0;     // the entry's file length
  EntryCondition Condition = EntryCondition::Sound;
  std::string Problem;  // of an entry that is not sound, what is wrong, in a sentence
  // Its records were all read (Files, Tables and the pieces are known); a listing reads only the
  // header and the last records of most entries.
  bool Parsed = false;
  // Its file when it was read (device, inode, length, modification and change times, and 1 once
  // set): a later reading of the folder keeps what it parsed while the file is unchanged.
  std::array<int64_t, 6> Stamp{};

  bool Sound() const { return Condition == EntryCondition::Sound; }
  // Every byte it replaced was rewritten through a table, and no file changed its length (a
  // Colour Replace): undo and redo tell sector by sector which side each is on, so an edit left
  // done need not wait for the library to reach the disk first. Whatever part of it a power loss
  // keeps from the disk is found as it was and brought along by the next undo.
  bool OnlyTranslated() const {
    return OnlyTranslatedPieces() &&
           std::all_of(Files.begin(), Files.end(), [](const JournalFile& file) {
             return file.LengthAfter == file.FormerLength;
           });
  }
  // Every replaced byte it noted was rewritten through a table (of an unfinished edit too).
  bool OnlyTranslatedPieces() const {
    return std::all_of(Before.begin(), Before.end(),
                       [](const JournalPiece& piece) { return piece.Translated; });
  }
  bool Interrupted() const {
    return Sound() && (State == EntryState::Recording || State == EntryState::Undoing ||
                       State == EntryState::Redoing);
  }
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
  class Recorder;
  friend class Recorder;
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
  // The library's path for messages: where it is now, or where it was last found.
  const std::string& LibraryName() const { return FLibraryName; }
  // parseNext: also parse the entries the next undo or redo would apply (ParseNext).
  Status Load(bool parseNext);
  void ParseNext();
  Status Refresh(FileStream& library);
  Status Parse(JournalEntry& entry);
  // An entry left unsettled in another boot is taken as interrupted (its state in memory only).
  void TakeEndedBoot(JournalEntry& entry) const;
  Status SetAside(JournalEntry& entry, Status why);
  // checkedLater: the translated stretches' records are left to the check pass (CheckState).
  Status VerifyPieces(const JournalEntry& entry, bool after, bool checkedLater,
                      ActionProgress& meter);
  // Sets aside an entry found damaged before anything was written, and says so.
  Status SetAsideDamaged(JournalEntry& entry, const std::string& verb, const Status& why);
  std::string NothingText(bool redo) const;
  Status CheckNeighbour(FileStream& library, const JournalEntry& entry, bool redo,
                        const std::string& verb, ActionProgress& meter);
  // checkState: the files' state is checked (CheckState) before the entry is applied (an undo or
  // redo, not a restore); that pass reads and checks the translated stretches' records, which are
  // then not read here.
  Status Prepare(JournalEntry& entry, bool after, const std::string& verb, bool checkState,
                 ActionProgress& meter);
  Status FinishRecording(FileStream& library);
  // Whether the state the entry is brought to may be marked before the library reaches the disk:
  // a rewrite through tables brought to its edit's side, or (unsettled) back to its former side.
  bool MarksBeforeFlush(const FileStream& library, const JournalEntry& entry, bool after) const;
  // flush: the files are flushed at the end (the mark after must find them on disk).
  Status ApplyPieces(FileStream& library, const JournalEntry& entry, bool after,
                     const std::string& verb, ActionProgress& meter, bool flush);
  Status Restore(FileStream& library, JournalEntry& entry, bool toAfter, ActionProgress& meter);
  // strict: every translated stretch must be wholly on the side asked for (else either side of
  // each unit passes, as a power cut may have left part of it unwritten). recordsDamaged, when
  // given, is set when a translated stretch's record fails its checks (the entry is damaged).
  Status CheckState(FileStream& library, JournalEntry& entry, bool after, bool keep,
                    const std::string& verb, ActionProgress& meter, bool strict = false,
                    bool* recordsDamaged = nullptr);
  // unsettled: the library's writes before it were not flushed (UnsettledBoot).
  Status Mark(JournalEntry& entry, EntryState state, bool unsettled = false);
  // The mark record appended at the entry's end through `file` (open for writing) and flushed.
  Status AppendMark(FileStream& file, JournalEntry& entry, EntryState state, bool unsettled);
  // Its state was entered in this boot and the library not yet found on disk since (Settle).
  bool UnsettledHere(const JournalEntry& entry) const {
    return !entry.UnsettledBoot.empty() && entry.UnsettledBoot == FBoot;
  }
  // Deletes an entry's file; refused for one unsettled in this boot (its way back is kept until
  // the library is on disk).
  Status Remove(size_t at);
  void Prune();
  // Keeps the whole state folder within the limit. added: the bytes the action that calls it
  // added to this journal (besides its marks, which are counted as they are written).
  void PruneState(int64_t added);

  std::string FFolder;
  std::string FKey;  // the library's, and the folder's name
  // Absolute: the name that leads to the library now (followed when it is renamed while held);
  // empty when none does.
  std::string FLibraryPath;
  std::string FLibraryName;  // see LibraryName
  uint64_t FLastNumber = 0;  // the highest number in the folder, damaged entries included
  JournalLimits FLimits;
  std::vector<JournalEntry> FEntries;
  std::unique_ptr<Recorder> FRecorder;
  std::string FBoot;
  int64_t FUncounted = 0;  // the bytes of marks written since PruneState last counted them
};

// $XDG_STATE_HOME when it is an absolute path, else ~/.local/state.
std::string StateHome();

}  // namespace vorl
