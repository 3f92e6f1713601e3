#include "session/library_session.h"

#include <algorithm>

#include "journal/journal.h"
#include "journal/journal_limits.h"
#include "library/library_file.h"
#include "library/library_walk.h"

namespace vorl {

LibrarySession::LibrarySession() {
  connect(&FRunner, &SessionRunner::BusyChanged, this, &LibrarySession::BusyChanged);
}

LibrarySession::~LibrarySession() { SettleHistory(); }

void LibrarySession::SettleHistory() {
  // An undo or restore of a Colour Replace does not wait for the disk; before the library is let
  // go, its writes are flushed and its entry settled, so that a restart of the machine does not
  // find it unsettled and ask to restore it. A failure keeps the entry as it is (safe: it is
  // settled or restored later).
  if (FJournal != nullptr && FLibrary.IsOpen()) (void)FJournal->Settle(FLibrary);
}

void LibrarySession::SetLibrary(const std::string& fileName, int type) {
  FLibraryFileName = fileName;
  FLibraryType = type;
  FIndex.Clear();
  FCurrent = 0;
}

Status NextLibrary::Open(const std::string& fileName) {
  FileName = fileName;
  Index.Clear();
  return OpenLibraryStream(fileName, FileMode::ReadWrite, Stream, Type);
}

Status NextLibrary::Walk(Progress* progress) {
  return WalkLibrary(Stream, Type, Index, progress, &Shortfall);
}

Status LibrarySession::Open(const std::string& fileName) {
  Close();
  NextLibrary next;
  if (Status opened = next.Open(fileName); !opened) return opened;
  Adopt(std::move(next));
  return Status::Ok();
}

void LibrarySession::Adopt(NextLibrary&& next) {
  Close();
  FLibrary = std::move(next.Stream);
  SetLibrary(next.FileName, next.Type);
  FIndex = std::move(next.Index);
}

Status LibrarySession::Walk(Progress* progress) {
  return WalkLibrary(FLibrary, FLibraryType, FIndex, progress);
}

void LibrarySession::Close() {
  SettleHistory();
  (void)FLibrary.Close();  // the window writes through at once: closing loses nothing
  FIndex.Clear();
  FCurrent = 0;
  FLibraryFileName.clear();
  FJournal.reset();
  FJournalFailure.clear();
  emit HistoryChanged();
}

void LibrarySession::OpenHistory(const JournalLimits& limits) {
  FJournal.reset();
  FJournalFailure.clear();
  auto journal = std::make_unique<Journal>();
  if (Status opened = journal->Open(FLibrary, limits); !opened) {
    FJournalFailure = opened.Message();  // viewing goes on; an edit that keeps history is refused
  } else {
    FJournal = std::move(journal);
  }
  emit HistoryChanged();
}

void LibrarySession::ReloadHistory() {
  if (FJournal == nullptr || IsBusy()) return;
  (void)FJournal->Reload();  // reading it again changes nothing on disk
  emit HistoryChanged();
}

Status LibrarySession::BeginEdit(EditKind kind, const std::string& description, ChangeLog*& log) {
  log = nullptr;
  if (!FKeepHistory) return Status::Ok();  // the user chose edits without undo
  // An edit that cannot be recorded is not made: the way back comes first. The message says how
  // to go on without it.
  const std::string withoutUndo =
      "\n\nTo edit the library without being able to undo, turn off Edit > Keep Undo History.";
  if (FJournal == nullptr) {
    return Status(StatusCode::Refused, "The undo journal of " + FLibraryFileName +
                                           " cannot be opened, so the library was not changed. " +
                                           FJournalFailure + withoutUndo);
  }
  Status begun = FJournal->Begin(FLibrary, kind, description);
  if (begun) {
    log = FJournal->Log();
    return begun;
  }
  // A refusal (an interrupted edit waits to be restored) is not about the journal's file.
  if (begun.Code() == StatusCode::Refused) return begun;
  return Status(begun.Code(), begun.Message() + withoutUndo);
}

Status LibrarySession::EndEdit(bool succeeded) {
  Status status;
  if (FJournal != nullptr && FJournal->Recording()) {
    status = succeeded ? FJournal->Finish(FLibrary) : FJournal->Abandon(FLibrary);
  }
  emit HistoryChanged();
  return status;
}

Status LibrarySession::ForgetHistory() {
  Status forgotten = FJournal->Forget(FLibrary);
  emit HistoryChanged();
  return forgotten;
}

std::pair<int, int> LibrarySession::ImagesTouched(const JournalEntry& entry) const {
  if (FIndex.LastIndex < 0) return {-1, -1};
  // Offsets[slot] is where record slot starts; slot s holds image s - 1.
  const auto begin = FIndex.Offsets.begin() + 1;
  const auto end = FIndex.Offsets.begin() + FIndex.LastIndex + 2;
  int first = -1;
  int last = -1;
  for (const JournalPiece& piece : entry.Before) {
    if (piece.File != 0 || piece.Length <= 0) continue;
    for (const int64_t at : {piece.Offset, piece.Offset + piece.Length - 1}) {
      const auto found = std::upper_bound(begin, end, at);
      if (found == begin) continue;  // in the file header
      const int image = static_cast<int>(found - begin) - 1;
      first = first < 0 ? image : std::min(first, image);
      last = std::max(last, image);
    }
  }
  return {first, last};
}

void LibrarySession::RequestShow(int number, bool backward) {
  if (!IsBusy()) emit ShowRequested(number, backward);
}

}  // namespace vorl
