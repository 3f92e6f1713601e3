#include "journal/entry_states.h"

namespace vorl {

namespace {

EntryStep Refused() { return {}; }

EntryStep Dropped() {
  EntryStep step;
  step.Allowed = true;
  step.Dropped = true;
  return step;
}

// Stays as it is, nothing written.
EntryStep Unchanged(const EntryStatus& from) { return {true, false, false, from}; }

// Enters `state`, written as a mark; unsettled when its writes were not flushed first.
EntryStep Enters(const EntryStatus& from, EntryState state, bool unsettled) {
  EntryStatus next = from;
  next.State = state;
  next.Unsettled = unsettled;
  next.WritesLost = false;
  return {true, false, true, next};
}

bool CutShort(EntryState state) {
  return state == EntryState::Recording || state == EntryState::Undoing ||
         state == EntryState::Redoing;
}

// An entry that is not sound is never written: a new edit passes it by, and once the library is
// on the disk it no longer waits for it.
EntryStep StepNotSound(const EntryStatus& from, EntryEvent event) {
  switch (event) {
    case EntryEvent::Edit:
      return Unchanged(from);
    case EntryEvent::Settle: {
      EntryStep step = Unchanged(from);
      step.Next.Unsettled = false;
      return step;
    }
    default:
      return Refused();
  }
}

}  // namespace

EntryStep Step(const EntryStatus& from, EntryEvent event, bool unsettled) {
  if (from.Condition != EntryCondition::Sound) return StepNotSound(from, event);
  const EntryState state = from.State;
  switch (event) {
    case EntryEvent::Edit:
      // Refused while a step cut short waits; an undone edit can no longer be redone after it.
      if (CutShort(state)) return Refused();
      return state == EntryState::Undone ? Dropped() : Unchanged(from);
    case EntryEvent::Finish:
      if (state == EntryState::Recording || state == EntryState::Redoing) {
        return Enters(from, EntryState::Done, unsettled);
      }
      if (state == EntryState::Undoing) return Enters(from, EntryState::Undone, unsettled);
      return Refused();
    case EntryEvent::Undo:
      // From a settled state only: the journal settles the library before it undoes.
      if (state != EntryState::Done || from.Unsettled) return Refused();
      return Enters(from, EntryState::Undoing, false);
    case EntryEvent::Redo:
      if (state != EntryState::Undone || from.Unsettled) return Refused();
      return Enters(from, EntryState::Redoing, false);
    case EntryEvent::Restore:
      switch (state) {
        case EntryState::Recording:  // kept until its writes are on the disk, else gone
          return unsettled ? Enters(from, EntryState::RolledBack, true) : Dropped();
        case EntryState::Undoing:
          return Enters(from, EntryState::Done, unsettled);
        case EntryState::Redoing:
          return Enters(from, EntryState::Undone, unsettled);
        default:
          return Refused();
      }
    case EntryEvent::Discard:
      return CutShort(state) ? Dropped() : Refused();
    case EntryEvent::Settle:
      if (state == EntryState::RolledBack) return Dropped();
      if (!from.Unsettled) return Unchanged(from);
      return Enters(from, state, false);
    case EntryEvent::BootEnded: {
      if (!from.Unsettled) return Unchanged(from);
      EntryStatus next = from;
      next.Unsettled = false;
      next.WritesLost = true;
      switch (state) {
        case EntryState::Done:  // the edit or its redo
          next.State = EntryState::Redoing;
          break;
        case EntryState::Undone:
          next.State = EntryState::Undoing;
          break;
        case EntryState::RolledBack:  // the edit, put back
          next.State = EntryState::Recording;
          break;
        default:
          break;
      }
      return {true, false, false, next};  // taken so in memory: its file is as it was
    }
  }
  return Refused();
}

EntryOffer Offer(const EntryStatus& status) {
  if (status.Condition != EntryCondition::Sound) return EntryOffer::Nothing;
  switch (status.State) {
    case EntryState::Done:
      return EntryOffer::Undo;
    case EntryState::Undone:
      return EntryOffer::Redo;
    case EntryState::RolledBack:
      return EntryOffer::Nothing;
    default:
      return EntryOffer::Restore;
  }
}

bool Markable(EntryState state, bool done) {
  if (!done) return state == EntryState::RolledBack;
  return state == EntryState::Done || state == EntryState::Undoing || state == EntryState::Undone ||
         state == EntryState::Redoing;
}

}  // namespace vorl
