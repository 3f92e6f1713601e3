#include "journal/journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "journal/entry_files.h"
#include "journal/entry_writer.h"
#include "journal/journal_folder.h"
#include "journal/journal_reader.h"
#include "journal/journal_recorder.h"
#include "journal/journal_state.h"
#include "journal/undo_engine.h"
#include "library/index_path.h"
#include "platform/boot_id.h"
#include "platform/paths.h"

namespace vorl {

std::string StateHome() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return state;
  }
  return HomeFolder() + "/.local/state";
}

Journal::Journal() : FBoot(BootId()) {}
Journal::~Journal() = default;

Status Journal::Open(const FileStream& library, JournalLimits limits,
                     const std::string& stateHome) {
  // The journal of the file held, by its identity: the name it was opened by may lead elsewhere
  // now.
  return Open(LibraryKey(library), HeldFilePath(library), library.Path(), limits, stateHome);
}

Status Journal::Open(const std::string& libraryPath, JournalLimits limits,
                     const std::string& stateHome) {
  return Open(LibraryKey(libraryPath), RealPath(libraryPath), libraryPath, limits, stateHome);
}

Status Journal::Open(const std::string& key, const std::string& realPath,
                     const std::string& shownPath, JournalLimits limits,
                     const std::string& stateHome) {
  FFolder.clear();
  FEntries.clear();
  FRecorder.reset();
  FLimits = limits;
  FKey = key;
  if (FKey.empty()) {
    return Status(StatusCode::OpenFailed,
                  "Cannot open file " + shownPath + ". The file or its folder does not exist.");
  }
  FLibraryPath = realPath;
  FLibraryName = realPath.empty() ? shownPath : realPath;
  FFolder = (stateHome.empty() ? StateHome() : stateHome) + "/vorl-image-viewer/journals/" + FKey;
  return Load(true);
}

Status Journal::Reload() {
  if (!IsOpen()) return Status(StatusCode::OpenFailed, "The undo journal is not open.");
  return Load(true);
}

std::string Journal::IndexPath() const {
  return FLibraryPath.empty() ? std::string() : IndexPathOf(FLibraryPath);
}

Status Journal::Load(bool parseNext) {
  // What was parsed of an entry whose file has not changed since (same inode, length and times of
  // change: any write moves the change time) is kept, so that the entry an undo or redo applies
  // is read whole once, not again by every step that reads the folder afresh.
  History history;
  const Status read = ReadHistory(FFolder, FKey, FBoot, std::move(FEntries), history);
  FEntries = std::move(history.Entries);
  FLastNumber = history.LastNumber;
  if (!read) return read;
  if (parseNext) ParseNext();
  return Status::Ok();
}

void Journal::ParseNext() {
  // The entries the next undo or redo would apply are read whole, so that their pieces are known
  // (the window names the images they touch). One found damaged gives way to the next.
  for (int round = 0; round < 64; ++round) {
    bool parsed = false;
    for (const JournalEntry* next : {NextUndo(), NextRedo(), Interrupted()}) {
      if (next == nullptr || next->Parsed) continue;
      (void)Parse(FEntries[static_cast<size_t>(next - FEntries.data())]);
      parsed = true;
    }
    if (!parsed) return;
  }
}

Status Journal::Parse(JournalEntry& entry) {
  return ParseListed(entry, entry.Number == FLastNumber, FBoot);
}

Status Journal::Refresh(FileStream& library) {
  if (!IsOpen()) return Status(StatusCode::OpenFailed, "The undo journal is not open.");
  // The journal belongs to the file the caller holds, told by its identity, not by a name: a
  // library renamed since it was opened is still the file the entries were made of, and a file put
  // under its old name is not. A stream of another file is refused.
  if (LibraryKey(library) != FKey) {
    return Status(StatusCode::Refused, "The undo journal of " + FLibraryName +
                                           " does not belong to the file " + library.Path() + ".");
  }
  // The journal follows the file: its index is found beside the name that leads to it now, and
  // an edit records that name. With no name leading to it (deleted), no index is.
  if (FLibraryPath.empty() || !library.IsFileAt(FLibraryPath)) {
    FLibraryPath = HeldFilePath(library);
    if (!FLibraryPath.empty()) FLibraryName = FLibraryPath;
  }
  // What an action applies, it parses itself (and what it leaves next, on its way out): an edit's
  // Begin then never reads the previous entry whole.
  if (Status loaded = Load(false); !loaded) return loaded;
  // The caller holds the library: no one else writes this journal now. Damaged entries are set
  // aside (an entry still in use here is one a crashed writer's child may hold: left alone).
  for (JournalEntry& entry : FEntries) {
    if (entry.Condition == EntryCondition::Damaged && !entry.FilePath.ends_with(kDamagedSuffix)) {
      (void)SetAside(entry, Status::Ok());
    }
  }
  if (Status settled = Settle(library); !settled) return settled;
  // An edit made after an undo drops the undone edits once it is done; a crash in between leaves
  // them before it. They are dropped now, as that edit would have done.
  for (size_t at = FEntries.size(); at-- > 0;) {
    if (Offer(FEntries[at].Status()) != EntryOffer::Undo) continue;  // the newest done edit
    for (size_t older = at; older-- > 0;) {
      const EntryStep step = Step(FEntries[older].Status(), EntryEvent::Edit);
      if (step.Allowed && step.Dropped) (void)Remove(older);
    }
    break;
  }
  return Status::Ok();
}

const JournalEntry* Journal::Interrupted() const {
  for (const JournalEntry& entry : FEntries) {
    if (entry.Interrupted()) return &entry;
  }
  return nullptr;
}

// Undo goes back from the newest edit and stops at an entry it cannot apply (in use, damaged, of
// an older version): taking back the edits before it would leave the library in a state none of
// its edits produced. Redo goes forward the same way.
const JournalEntry* Journal::NextUndo() const {
  if (Interrupted() != nullptr || FRecorder != nullptr) return nullptr;
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
    if (!it->Sound()) return nullptr;
    if (Offer(it->Status()) == EntryOffer::Undo) return &*it;
  }
  return nullptr;
}

const JournalEntry* Journal::NextRedo() const {
  if (Interrupted() != nullptr || FRecorder != nullptr) return nullptr;
  const JournalEntry* next = nullptr;
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
    const EntryOffer offer = Offer(it->Status());
    if (offer == EntryOffer::Undo) break;
    if (!it->Sound()) {
      next = nullptr;  // an undone edit beyond one that cannot be applied cannot be redone
    } else if (offer == EntryOffer::Redo) {
      next = &*it;
    }
  }
  return next;
}

const JournalEntry* Journal::Blocking(bool redo) const {
  if (Interrupted() != nullptr || FRecorder != nullptr) return nullptr;
  if (!redo) {
    for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
      if (!it->Sound()) return &*it;
      if (Offer(it->Status()) == EntryOffer::Undo) return nullptr;
    }
    return nullptr;
  }
  const JournalEntry* blocking = nullptr;
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
    const EntryOffer offer = Offer(it->Status());
    if (offer == EntryOffer::Undo) break;
    if (!it->Sound()) {
      blocking = &*it;
    } else if (offer == EntryOffer::Redo) {
      if (blocking != nullptr) return blocking;
    }
  }
  return nullptr;
}

std::string Journal::InterruptedText(const JournalEntry& entry) {
  switch (entry.State) {
    case EntryState::Undoing:
      return "The undo of " + entry.Description + " was interrupted";
    case EntryState::Redoing:
      if (entry.WritesLost) return "The edit " + entry.Description + " was interrupted";
      return "The redo of " + entry.Description + " was interrupted";
    default:
      return "The edit " + entry.Description + " was interrupted";
  }
}

std::string Journal::NothingText(bool redo) const {
  const JournalEntry* blocking = Blocking(redo);
  if (blocking == nullptr) return redo ? "There is no edit to redo." : "There is no edit to undo.";
  const std::string what = blocking->Description.empty() ? "an edit" : blocking->Description;
  return std::string("Cannot ") + (redo ? "redo" : "undo") + " further: the undo journal entry " +
         blocking->FilePath + " of " + what + " cannot be applied. " + blocking->Problem;
}

Status Journal::Begin(FileStream& library, EditKind kind, const std::string& description) {
  if (!IsOpen()) return Status(StatusCode::OpenFailed, "The undo journal is not open.");
  if (FRecorder != nullptr) return Status(StatusCode::Refused, "Another edit is being recorded.");
  const auto cannot = [&library](const Status& why) {
    return Status(why.Code(), "The undo journal of " + library.Path() +
                                  " cannot be written, so the library was not changed. " +
                                  why.Message());
  };
  if (Status refreshed = Refresh(library); !refreshed) return refreshed;
  for (const JournalEntry& entry : FEntries) {
    if (!Step(entry.Status(), EntryEvent::Edit).Allowed) {  // a step cut short waits
      return Status(StatusCode::Refused,
                    InterruptedText(entry) + "; restore the library (undo) before editing it.");
    }
  }
  // The folders are made private (0700) whatever the umask: entries hold the user's pictures.
  const std::string journals = FFolder.substr(0, FFolder.rfind('/'));
  const std::string program = journals.substr(0, journals.rfind('/'));
  if (!CreateFolders(program.substr(0, program.rfind('/')))) {
    return cannot(
        Status(StatusCode::CreateFailed,
               "Cannot create the folder " + program.substr(0, program.rfind('/')) + "."));
  }
  for (const std::string& folder : {program, journals, FFolder}) {
    bool exists = false;
    if (Status made = CheckFolder(folder, true, exists); !made) return cannot(made);
  }
  JournalEntry entry;
  entry.Number = FLastNumber + 1;
  entry.FilePath = FFolder + "/" + EntryName(entry.Number);
  entry.Kind = kind;
  entry.Description = description;
  entry.Time = static_cast<int64_t>(std::time(nullptr));
  entry.Parsed = true;
  FEntries.push_back(std::move(entry));
  FLastNumber = FEntries.back().Number;
  FRecorder = std::make_unique<EntryRecorder>(FEntries.back(), FLibraryName, IndexPath(), FKey);
  const auto fail = [this](Status status) {
    FRecorder.reset();
    ::unlink(FEntries.back().FilePath.c_str());
    FEntries.pop_back();
    return status;
  };
  if (Status started = FRecorder->Start(FFolder); !started) return fail(cannot(started));
  // The library is the entry's first file, whatever the edit notes.
  if (Status noted = FRecorder->Growing(library); !noted) return fail(noted);
  return Status::Ok();
}

ChangeLog* Journal::Log() { return FRecorder.get(); }

Status Journal::Finish(FileStream& library) {
  if (FRecorder == nullptr) return Status::Ok();
  const ParseNextOnExit parseNext{*this};
  bool changed = true;
  const Status finished = FRecorder->Complete(library, FBoot, changed);
  if (finished && !changed) {  // nothing to take back
    (void)FRecorder->Stop();
    FRecorder.reset();
    ::unlink(FEntries.back().FilePath.c_str());
    FEntries.pop_back();
    return Status::Ok();
  }
  if (!finished) {
    // The edit is in the library but its entry cannot be completed: it is dropped, so that it is
    // not taken for an interrupted edit and further edits can be recorded.
    (void)FRecorder->Stop();
    FRecorder.reset();
    FEntries.back().UnsettledBoot.clear();  // its done mark may be written: dropped all the same
    (void)Remove(FEntries.size() - 1);
    return Status(finished.Code(), "The edit of " + library.Path() +
                                       " was made, but it cannot be undone. " + finished.Message());
  }
  FRecorder.reset();
  const int64_t added = FEntries.back().Size;
  // Edits taken back are gone once another edit is made.
  for (size_t at = FEntries.size() - 1; at-- > 0;) {
    const EntryStep step = Step(FEntries[at].Status(), EntryEvent::Edit);
    if (step.Allowed && step.Dropped) (void)Remove(at);  // else dropped by Prune later
  }
  Prune();
  PruneState(added);
  return Status::Ok();
}

Status Journal::Abandon(FileStream& library) {
  if (FRecorder == nullptr) return Status::Ok();
  const ParseNextOnExit parseNext{*this};
  const bool named = FRecorder->Stop();
  FRecorder.reset();
  if (!named) {  // never flushed at all: the library was not touched, and there is no file
    FEntries.pop_back();
    return Status::Ok();
  }
  JournalEntry& entry = FEntries.back();
  // Pieces written ahead of a flush that never came are put back too: the library was not written
  // for them, so putting back what it still holds changes nothing.
  std::erase_if(entry.Before, [&entry](const JournalPiece& piece) {
    return piece.RecordAt + piece.RecordSize > entry.Size;
  });
  if (Status restored = Engine(library, nullptr).PutBack(entry); !restored) {
    return restored;  // stays interrupted: the next open offers it again
  }
  return Take(FEntries.size() - 1, EntryEvent::Restore);  // flushed: dropped
}

UndoEngine Journal::Engine(FileStream& library, Progress* progress) {
  return UndoEngine({library, IndexPath(), FBoot,
                     [this](JournalEntry& entry) { return Parse(entry); }, progress});
}

Status Journal::Undo(FileStream& library, Progress* progress) {
  const ParseNextOnExit parseNext{*this};
  if (FRecorder != nullptr) return Status(StatusCode::Refused, "An edit is being recorded.");
  if (Status refreshed = Refresh(library); !refreshed) return refreshed;
  const JournalEntry* next = NextUndo();
  if (next == nullptr) return Status(StatusCode::Refused, NothingText(false));
  const auto at = static_cast<size_t>(next - FEntries.data());
  JournalEntry& entry = FEntries[at];
  JournalEntry* newer = at + 1 < FEntries.size() ? &FEntries[at + 1] : nullptr;
  const int64_t size = entry.Size;
  const Status undone = Engine(library, progress).Undo(entry, newer);
  FUncounted += std::max<int64_t>(0, entry.Size - size);  // the bytes kept for redo, the marks
  if (undone) PruneState(0);
  return undone;
}

Status Journal::Redo(FileStream& library, Progress* progress) {
  const ParseNextOnExit parseNext{*this};
  if (FRecorder != nullptr) return Status(StatusCode::Refused, "An edit is being recorded.");
  if (Status refreshed = Refresh(library); !refreshed) return refreshed;
  const JournalEntry* next = NextRedo();
  if (next == nullptr) return Status(StatusCode::Refused, NothingText(true));
  const auto at = static_cast<size_t>(next - FEntries.data());
  JournalEntry& entry = FEntries[at];
  JournalEntry* older = at > 0 ? &FEntries[at - 1] : nullptr;
  const int64_t size = entry.Size;
  const Status redone = Engine(library, progress).Redo(entry, older);
  FUncounted += std::max<int64_t>(0, entry.Size - size);  // its marks
  if (redone) PruneState(0);
  return redone;
}

Status Journal::RollBack(FileStream& library, Progress* progress) {
  const ParseNextOnExit parseNext{*this};
  if (FRecorder != nullptr) return Status(StatusCode::Refused, "An edit is being recorded.");
  if (Status refreshed = Refresh(library); !refreshed) return refreshed;
  const JournalEntry* waiting = Interrupted();
  if (waiting == nullptr) {
    ActionProgress(progress).Finish();
    return Status::Ok();
  }
  const auto at = static_cast<size_t>(waiting - FEntries.data());
  JournalEntry& entry = FEntries[at];
  const int64_t size = entry.Size;
  bool dropped = false;
  Status restored = Engine(library, progress).Restore(entry, dropped);
  FUncounted += std::max<int64_t>(0, entry.Size - size);  // its marks
  if (restored && dropped) restored = Remove(at);
  if (restored) PruneState(0);
  return restored;
}

Status Journal::Discard() {
  const ParseNextOnExit parseNext{*this};
  const JournalEntry* waiting = Interrupted();
  if (waiting == nullptr) return Status::Ok();
  return Take(static_cast<size_t>(waiting - FEntries.data()), EntryEvent::Discard);
}

Status Journal::Forget(FileStream& library) {
  if (FRecorder != nullptr) return Status(StatusCode::Refused, "An edit is being recorded.");
  if (Status refreshed = Refresh(library); !refreshed) return refreshed;
  while (!FEntries.empty()) {
    if (Status removed = Remove(FEntries.size() - 1); !removed) return removed;
  }
  if (::rmdir(FFolder.c_str()) != 0 && errno != ENOENT) {
    return Status(StatusCode::WriteFailed, "Cannot delete the undo journal folder " + FFolder +
                                               ". " + FileErrorReason(errno));
  }
  FLastNumber = 0;
  return Status::Ok();
}

Status Journal::Settle(FileStream& library) {
  if (!IsOpen()) return Status::Ok();
  bool flushed = false;
  for (size_t at = FEntries.size(); at-- > 0;) {
    if (!UnsettledHere(FEntries[at])) continue;
    if (!flushed) {
      if (Status synced = EntryFiles(library, FEntries[at], IndexPath()).SyncAll(); !synced) {
        return synced;
      }
      flushed = true;
    }
    if (Status settled = Take(at, EntryEvent::Settle); !settled) return settled;
  }
  return Status::Ok();
}

Status Journal::Take(size_t at, EntryEvent event) {
  JournalEntry& entry = FEntries[at];
  const EntryStep step = Step(entry.Status(), event);
  if (!step.Allowed) return StepRefused(entry, event);
  if (step.Dropped) {
    // Settled: the library is on the disk now, and the entry no longer its way back.
    if (event == EntryEvent::Settle) entry.UnsettledBoot.clear();
    return Remove(at);
  }
  const int64_t size = entry.Size;
  const Status taken = TakeStep(entry, step, FBoot);
  FUncounted += std::max<int64_t>(0, entry.Size - size);
  return taken;
}

Status Journal::Remove(size_t at) {
  if (UnsettledHere(FEntries[at])) {
    return Status(StatusCode::Refused, "The undo journal entry " + FEntries[at].FilePath +
                                           " is kept until the library is on disk.");
  }
  const std::string path = FEntries[at].FilePath;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return Status(StatusCode::WriteFailed, "Cannot delete the undo journal file " + path + ".");
  }
  FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(at));
  return Status::Ok();
}

void Journal::Prune() {
  // What an entry takes on the disk (RoomOf).
  const auto room = [](const JournalEntry& entry) {
    struct stat info {};
    if (::lstat(entry.FilePath.c_str(), &info) != 0) return entry.Size;
    return std::min<int64_t>(entry.Size, RoomOf(info));
  };
  int64_t total = 0;
  for (const JournalEntry& entry : FEntries) total += room(entry);
  while (FEntries.size() > 1 &&
         (static_cast<int64_t>(FEntries.size()) > FLimits.MaxEdits || total > FLimits.MaxBytes)) {
    const int64_t size = room(FEntries.front());
    if (!Remove(0)) return;  // kept for now; dropped with a later edit
    total -= size;
  }
}

void Journal::PruneState(int64_t added) {
  added += std::exchange(FUncounted, 0);
  const StateScope scope{FFolder.substr(0, FFolder.rfind('/')), FKey, FBoot, FLimits.MaxBytes};
  KeepStateWithinLimit(scope, added, [this](int64_t& room) {
    if (FEntries.size() <= 1) return false;  // never the newest
    // Counted as the listing counted it: the room it takes.
    struct stat info {};
    const JournalEntry& oldest = FEntries.front();
    room = ::lstat(oldest.FilePath.c_str(), &info) == 0
               ? std::min<int64_t>(oldest.Size, RoomOf(info))
               : oldest.Size;
    return Remove(0).IsOk();
  });
}

}  // namespace vorl
