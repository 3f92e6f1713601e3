#include "journal/undo_engine.h"

#include <utility>

#include "journal/entry_states.h"
#include "journal/entry_writer.h"

namespace vorl {

namespace {

// The refusal when the edit next to the one to apply is not found as the journal says: the library
// was changed where that edit changes it since.
std::string NeighbourChangedText(const std::string& verb, const JournalEntry& entry,
                                 const JournalEntry& neighbour, bool redo) {
  const std::string since =
      redo ? neighbour.Description + " was made" : neighbour.Description + " was undone";
  const std::string applying = redo ? "Redoing " : "Undoing ";
  return "Cannot " + verb + " " + entry.Description + ": since " + since +
         ", the library was changed where that edit changes it, by another program or by an "
         "edit made without undo. " +
         applying + entry.Description +
         " on top of that change could leave the library as no edit left it, so nothing was "
         "written. The library stays as it is, and new edits can be undone as usual. To " +
         verb + " " + entry.Description + ", first take that change back.";
}

// The failure of an undo or redo that could not bring the files over, said with where it left
// them.
Status NotApplied(const Status& applied, bool restored) {
  return Status(applied.Code(),
                applied.Message() + (restored ? " The library was left as it was."
                                              : " The next time the library is opened, it can be "
                                                "put back as it was."));
}

}  // namespace

UndoEngine::UndoEngine(Setup setup) : FSetup(std::move(setup)), FMeter(FSetup.Sink) {}

PassOptions UndoEngine::Options(EditSide side, const std::string& verb) {
  PassOptions options;
  options.Side = side;
  options.Verb = verb;
  options.Progress = &FMeter;
  return options;
}

Status UndoEngine::SetAsideDamaged(JournalEntry& entry, const std::string& verb,
                                   const Status& why) {
  (void)SetAside(entry, why);
  return Status(StatusCode::InvalidData,
                "Cannot " + verb + " " + entry.Description + ": " + why.Message() +
                    " Nothing was written; the entry was set aside as " + entry.FilePath +
                    " and later edits can still be undone.");
}

Status UndoEngine::Prepare(JournalEntry& entry, EditSide side, const std::string& verb,
                           bool checkFiles) {
  Status checked;
  if (Status parsed = FSetup.Parse(entry); !parsed) checked = parsed;
  if (checked && !entry.Sound()) {
    checked = Status(StatusCode::InvalidData,
                     "The undo journal entry " + entry.FilePath + " is damaged. " + entry.Problem);
  }
  // An edit that did not finish had every piece read whole and checked when it was parsed (the
  // pieces after the first that fails are dropped): reading them again would find nothing more.
  const bool parsedWhole = entry.State == EntryState::Recording && side == EditSide::Before;
  if (checked) {
    PassOptions verify = Options(side, verb);
    verify.StretchesCheckedLater = checkFiles;
    const EditSide now = side == EditSide::After ? EditSide::Before : EditSide::After;
    const bool keeps = checkFiles && side == EditSide::Before && !entry.AfterKept;
    FMeter.Plan((parsedWhole ? 0 : VerifyBytes(entry, verify)) +
                (checkFiles ? CheckBytes(entry, now) : 0) + (keeps ? KeepBytes(entry) : 0) +
                ApplyBytes(entry, side));
    if (!parsedWhole) checked = VerifyRecords(entry, verify);
  }
  if (checked) return Status::Ok();
  return SetAsideDamaged(entry, verb, checked);
}

// Before an undo, the edit after this one (undone) must be found undone; before a redo, the edit
// before it (done) must be found done. An entry that lost its last marks to damage would else have
// an edit undone or redone out of turn, into a state none of the edits produced.
Status UndoEngine::CheckNeighbour(const JournalEntry& entry, JournalEntry* neighbour, bool redo,
                                  const std::string& verb) {
  if (neighbour == nullptr || !neighbour->Sound()) return Status::Ok();  // a damaged one stops
  if (Status parsed = FSetup.Parse(*neighbour); !parsed || !neighbour->Sound()) {
    return Status::Ok();  // undo and redo by itself
  }
  const EditSide side = redo ? EditSide::After : EditSide::Before;
  FMeter.Plan(CheckBytes(*neighbour, side));
  PassOptions options = Options(side, verb);
  options.Strict = true;
  if (!CheckFiles(Files(), *neighbour, options).Outcome) {
    return Status(StatusCode::Refused, NeighbourChangedText(verb, entry, *neighbour, redo));
  }
  return Status::Ok();
}

bool UndoEngine::MarksBeforeFlush(const JournalEntry& entry, EditSide side) const {
  // The mark is then unsettled (with the boot), and the entry kept until the library is found on
  // disk (Settle). Brought to its edit's side without a boot to tell, it is still marked done at
  // once: a later undo or redo tells each sector's side by its hashes.
  if (side == EditSide::After) return entry.OnlyTranslated();
  if (FSetup.Boot.empty()) return false;
  if (entry.State != EntryState::Recording) return entry.OnlyTranslated();
  // An edit that did not finish has no lengths after it: it qualifies when it noted only
  // translated stretches of the library and did not grow it (putting it back cuts nothing).
  return entry.Files.size() == 1 && FSetup.Library.Size() == entry.Files[0].FormerLength &&
         entry.OnlyTranslatedPieces();
}

Status UndoEngine::Bring(JournalEntry& entry, EditSide side, EntryEvent event,
                         const std::string& verb, bool& dropped) {
  dropped = false;
  const bool flush = !MarksBeforeFlush(entry, side);
  const EntryStep step = Step(entry.Status(), event, !flush);
  if (!step.Allowed) return StepRefused(entry, event);
  PassOptions options = Options(side, verb);
  options.Flush = flush;
  if (Status applied = ApplySide(Files(), entry, options); !applied) return applied;
  if (step.Dropped) {
    dropped = true;
    return Status::Ok();
  }
  return TakeStep(entry, step, FSetup.Boot);
}

Status UndoEngine::Apply(JournalEntry& entry, EditSide side, const std::string& verb) {
  const bool flush = !MarksBeforeFlush(entry, side);
  const EntryStep finish = Step(entry.Status(), EntryEvent::Finish, !flush);
  if (!finish.Allowed) return StepRefused(entry, EntryEvent::Finish);
  PassOptions options = Options(side, verb);
  options.Flush = flush;
  if (Status applied = ApplySide(Files(), entry, options); !applied) {
    // Put back where the step began, as the next open would.
    const EditSide back = side == EditSide::After ? EditSide::Before : EditSide::After;
    bool dropped = false;
    const bool restored = Bring(entry, back, EntryEvent::Restore, "restore", dropped).IsOk();
    return NotApplied(applied, restored);
  }
  return TakeStep(entry, finish, FSetup.Boot);
}

Status UndoEngine::Undo(JournalEntry& entry, JournalEntry* newer) {
  const std::string verb = "undo";
  if (Status ready = Prepare(entry, EditSide::Before, verb, true); !ready) return ready;
  const EntryStep undo = Step(entry.Status(), EntryEvent::Undo);
  if (!undo.Allowed) return StepRefused(entry, EntryEvent::Undo);
  if (Status checked = CheckNeighbour(entry, newer, false, verb); !checked) return checked;
  const CheckResult check = CheckFiles(Files(), entry, Options(EditSide::After, verb));
  if (!check.Outcome) {
    return check.EntryDamaged ? SetAsideDamaged(entry, verb, check.Outcome) : check.Outcome;
  }
  if (!entry.AfterKept) {  // the bytes the edit wrote, kept for a redo
    if (Status kept = KeepWritten(Files(), entry, Options(EditSide::After, verb)); !kept) {
      return kept;
    }
  }
  if (Status marked = TakeStep(entry, undo, FSetup.Boot); !marked) return marked;
  if (Status applied = Apply(entry, EditSide::Before, verb); !applied) return applied;
  FMeter.Finish();
  return Status::Ok();
}

Status UndoEngine::Redo(JournalEntry& entry, JournalEntry* older) {
  const std::string verb = "redo";
  if (Status ready = Prepare(entry, EditSide::After, verb, true); !ready) return ready;
  const EntryStep redo = Step(entry.Status(), EntryEvent::Redo);
  if (!redo.Allowed) return StepRefused(entry, EntryEvent::Redo);
  if (Status checked = CheckNeighbour(entry, older, true, verb); !checked) return checked;
  const CheckResult check = CheckFiles(Files(), entry, Options(EditSide::Before, verb));
  if (!check.Outcome) {
    return check.EntryDamaged ? SetAsideDamaged(entry, verb, check.Outcome) : check.Outcome;
  }
  if (Status marked = TakeStep(entry, redo, FSetup.Boot); !marked) return marked;
  if (Status applied = Apply(entry, EditSide::After, verb); !applied) return applied;
  FMeter.Finish();
  return Status::Ok();
}

Status UndoEngine::Restore(JournalEntry& entry, bool& dropped) {
  dropped = false;
  // An undo cut short goes back to the edit's side; an edit or a redo cut short to the side before
  // it.
  const EditSide side = entry.State == EntryState::Undoing ? EditSide::After : EditSide::Before;
  if (Status ready = Prepare(entry, side, "restore", false); !ready) return ready;
  if (Status restored = Bring(entry, side, EntryEvent::Restore, "restore", dropped); !restored) {
    return restored;
  }
  FMeter.Finish();
  return Status::Ok();
}

Status UndoEngine::PutBack(JournalEntry& entry) {
  PassOptions options = Options(EditSide::Before, "roll back");
  options.Flush = true;
  return ApplySide(Files(), entry, options);
}

}  // namespace vorl
