#pragma once

// The states an undo journal entry goes through, what moves it from one to another and what each
// offers the user: rules only, with no file read or written. The journal asks them before it acts
// and writes the marks they call for.
//
//   Recording -Finish-> Done -Undo-> Undoing -Finish-> Undone -Redo-> Redoing -Finish-> Done
//   Undoing -Restore-> Done           Redoing -Restore-> Undone
//   Recording -Restore-> dropped, or RolledBack (unsettled) until Settle drops it
//   Recording, Undoing, Redoing -Discard-> dropped           Undone -Edit-> dropped
//
// A step whose writes were not flushed first (a Colour Replace's: see JournalEntry::OnlyTranslated)
// enters its state unsettled; Settle, once the library is found on disk, settles it (a rolled-back
// edit is dropped then). One found unsettled from a boot that has ended (BootEnded) lost part of
// those writes, perhaps, and is taken as the step cut short: Done as a redo, Undone as an undo,
// RolledBack as the edit. A new edit (Edit) drops the edits that were undone, and is refused while
// a step cut short waits. An entry that is not sound (in use, damaged, of an older version) offers
// nothing and is never moved; it does not stand in a new edit's way.

#include <cstdint>

namespace vorl {

// The values are the marks' (a mark record holds one as a byte): never renumbered.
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

// An entry as the rules see it.
struct EntryStatus {
  EntryState State = EntryState::Recording;
  EntryCondition Condition = EntryCondition::Sound;
  // Entered before the library's writes reached the disk, in this boot: kept until Settle.
  bool Unsettled = false;
  // Found unsettled from a boot that has ended: taken as the step that entered it cut short.
  bool WritesLost = false;

  bool operator==(const EntryStatus&) const = default;
};

enum class EntryEvent {
  Edit,       // a new edit of the library was recorded (done)
  Finish,     // the step under way (an edit, an undo, a redo) made all its writes
  Undo,       // an undo begins (the bytes the edit wrote are kept)
  Redo,       // a redo begins
  Restore,    // a step cut short is put back to where it began
  Discard,    // a step cut short is forgotten, the files left as they are
  Settle,     // the library was found on the disk
  BootEnded,  // found unsettled from a boot that has ended
};

// What an entry offers the user.
enum class EntryOffer { Nothing, Undo, Redo, Restore };

struct EntryStep {
  bool Allowed = false;  // refused: nothing may be done
  bool Dropped = false;  // the entry is to be deleted (nothing is left to take back or put back)
  bool Marked = false;   // the state it enters is written to the entry's file (its mark)
  EntryStatus Next;      // the state it enters (of an allowed step that does not drop it)
};

// Where `event` takes an entry in `from`. `unsettled`: the step's writes to the library were not
// flushed before its state is marked (of Finish and Restore).
EntryStep Step(const EntryStatus& from, EntryEvent event, bool unsettled = false);

EntryOffer Offer(const EntryStatus& status);

// Whether a mark may hold `state`: after the edit's done record, a step of undo or redo (done,
// undoing, undone or redoing); before it, only the restore of the edit that did not finish.
bool Markable(EntryState state, bool done);

}  // namespace vorl
