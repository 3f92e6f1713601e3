// The Edit menu: Undo and Redo of every edit the window makes to the library (placement, import,
// Colour Replace, merge), through the library's undo journal; and what the journal found when the
// library was opened.
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

#include "journal/journal.h"
#include "journal/journal_limits.h"
#include "platform/paths.h"
#include "ui/ui_services.h"
#include "viewer/ufrmImageViewer.h"
#include "viewer/viewer_settings.h"

namespace vorl {

namespace {

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// The images whose records the entry's pieces of the library touch, by the index as it is now;
// {-1, -1} when none lies within the records.
std::pair<int, int> ImagesTouched(const JournalEntry& entry, const LibraryIndex& index) {
  if (index.LastIndex < 0) return {-1, -1};
  const auto begin = index.Offsets.begin() + 1;
  const auto end = index.Offsets.begin() + index.LastIndex + 2;
  int first = -1;
  int last = -1;
  for (const JournalPiece& piece : entry.Before) {
    if (piece.File != 0) continue;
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

// Why an edit cannot be undone or redone now, for its menu item.
std::string BlockedText(const JournalEntry& entry) {
  switch (entry.Condition) {
    case EntryCondition::InUse:
      return "in use by another program";
    case EntryCondition::Damaged:
      return "its undo record is damaged";
    case EntryCondition::OlderVersion:
      return "recorded by an older version";
    case EntryCondition::Sound:
      break;
  }
  return "cannot be applied";
}

}  // namespace

void TfrmImageViewer::BuildEditMenu() {
  mnuEdit = menuBar()->addMenu("&Edit");
  mnuEdit->setObjectName("mnuEdit");
  mnuUndo = mnuEdit->addAction("&Undo");
  mnuUndo->setObjectName("mnuUndo");
  mnuUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  mnuRedo = mnuEdit->addAction("&Redo");
  mnuRedo->setObjectName("mnuRedo");
  mnuRedo->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  mnuEdit->addSeparator();
  // Off, edits are made without being recorded: for a journal that cannot be written, or for the
  // plain speed of a long Colour Replace. What was recorded before can still be undone.
  mnuKeepUndoHistory = mnuEdit->addAction("&Keep Undo History");
  mnuKeepUndoHistory->setObjectName("mnuKeepUndoHistory");
  mnuKeepUndoHistory->setCheckable(true);
  mnuKeepUndoHistory->setChecked(true);
  mnuClearUndoHistory = mnuEdit->addAction("&Clear Undo History...");
  mnuClearUndoHistory->setObjectName("mnuClearUndoHistory");
  // The shortcuts work while the menu is closed: the window holds them.
  addAction(mnuUndo);
  addAction(mnuRedo);
  connect(mnuEdit, &QMenu::aboutToShow, this, &TfrmImageViewer::mnuEditClick);
  connect(mnuUndo, &QAction::triggered, this, &TfrmImageViewer::mnuUndoClick);
  connect(mnuRedo, &QAction::triggered, this, &TfrmImageViewer::mnuRedoClick);
  connect(mnuClearUndoHistory, &QAction::triggered, this,
          &TfrmImageViewer::mnuClearUndoHistoryClick);
  UpdateEditMenu();
}

void TfrmImageViewer::UpdateEditMenu() {
  if (mnuUndo == nullptr) return;
  const JournalEntry* undo = FJournal != nullptr ? FJournal->NextUndo() : nullptr;
  const JournalEntry* redo = FJournal != nullptr ? FJournal->NextRedo() : nullptr;
  // An edit that cannot be taken back or put back now (in use by another program, damaged, of an
  // older version) is named with what stops it, greyed.
  const auto caption = [this](const char* verb, const JournalEntry* next, bool isRedo) {
    if (next != nullptr) return verb + FromStd(next->Description);
    const JournalEntry* blocking = FJournal != nullptr ? FJournal->Blocking(isRedo) : nullptr;
    if (blocking == nullptr) return QString(verb).trimmed();
    return verb + FromStd(blocking->Description) + " (" + FromStd(BlockedText(*blocking)) + ")";
  };
  mnuUndo->setText(caption("&Undo ", undo, false));
  mnuRedo->setText(caption("&Redo ", redo, true));
  mnuUndo->setEnabled(undo != nullptr);
  mnuRedo->setEnabled(redo != nullptr);
  mnuClearUndoHistory->setEnabled(HasLibrary() && FJournal != nullptr &&
                                  !FJournal->Entries().empty());
}

void TfrmImageViewer::mnuEditClick() {
  // Another program may have changed the journal while the library was not held (around a
  // dialog that opens the file itself); reading it again changes nothing.
  if (FJournal != nullptr) (void)FJournal->Reload();
  UpdateEditMenu();
}

void TfrmImageViewer::mnuClearUndoHistoryClick() {
  if (FJournal == nullptr || !HasLibrary() || !LibraryStillAtItsPath()) return;
  if (!FUi.AskYesNo("Clear the undo history of " + FromStd(FLibraryFileName) +
                    "?\r\rThe edits made so far can then no longer be undone or redone; the "
                    "library itself stays as it is.")) {
    return;
  }
  if (Status forgotten = FJournal->Forget(FLibrary); !forgotten) {
    FUi.ShowError(FromStd(forgotten.Message()));
  }
  UpdateEditMenu();
}

void TfrmImageViewer::OpenJournal() {
  FJournal.reset();
  auto journal = std::make_unique<Journal>();
  SettingsKey key;
  JournalLimits limits;
  if (FileExists(SettingsKey::FileForKey(kSettingsKey)) && key.Open(kSettingsKey)) {
    limits = ReadJournalLimits(key);
  }
  FJournalFailure.clear();
  if (Status opened = journal->Open(FLibrary, limits); !opened) {
    // Viewing goes on; an edit is refused while the history is to be kept (see BeginEdit).
    FJournalFailure = opened.Message();
    UpdateEditMenu();
    return;
  }
  FJournal = std::move(journal);
  if (const JournalEntry* waiting = FJournal->Interrupted(); waiting != nullptr) {
    const std::string found = Journal::InterruptedText(*waiting);
    const bool restore = FUi.AskYesNo(
        FromStd(found) + " when this library was last edited; the library may be half changed." +
        "\r\rRestore the library as it was before?\r(No keeps the library as it is now; that "
        "change can then not be undone.)");
    Status status;
    {
      CursorGuard hourGlass(FUi);
      status = restore ? FJournal->RollBack(FLibrary) : FJournal->Discard();
    }
    if (!status) {
      FUi.ShowError(FromStd(status.Message()));
    } else if (restore) {
      RewalkLibrary();  // announces the changed library
      FUi.ShowInformation("The library was restored as it was before: " + FromStd(found) + ".");
    }
  }
  UpdateEditMenu();
}

bool TfrmImageViewer::BeginEdit(const FileStream& library, EditKind kind,
                                const std::string& description, ChangeLog*& log) {
  log = nullptr;
  if (!mnuKeepUndoHistory->isChecked()) return true;  // the user chose edits without undo
  // An edit that cannot be recorded is not made: the way back comes first. The message says how
  // to go on without it.
  const QString withoutUndo =
      "\n\nTo edit the library without being able to undo, turn off Edit > Keep Undo History.";
  if (FJournal == nullptr) {
    FUi.ShowError("The undo journal of " + FromStd(FLibraryFileName) +
                  " cannot be opened, so the library was not changed. " + FromStd(FJournalFailure) +
                  withoutUndo);
    return false;
  }
  if (Status begun = FJournal->Begin(library, kind, description); !begun) {
    // A refusal (an interrupted edit waits to be restored) is not about the journal's file.
    FUi.ShowError(FromStd(begun.Message()) +
                  (begun.Code() == StatusCode::Refused ? QString() : withoutUndo));
    return false;
  }
  log = FJournal->Log();
  return true;
}

bool TfrmImageViewer::EndEdit(FileStream& library, bool succeeded) {
  bool ended = true;
  if (FJournal != nullptr && FJournal->Recording()) {
    const Status status = succeeded ? FJournal->Finish(library) : FJournal->Abandon(library);
    if (!status) {
      FUi.ShowError(FromStd(status.Message()));
      ended = false;
    }
  }
  UpdateEditMenu();
  return ended;
}

void TfrmImageViewer::mnuUndoClick() { UndoOrRedo(false); }

void TfrmImageViewer::mnuRedoClick() { UndoOrRedo(true); }

void TfrmImageViewer::UndoOrRedo(bool redo) {
  if (FJournal == nullptr || !HasLibrary() || !LibraryStillAtItsPath()) return;
  const JournalEntry* next = redo ? FJournal->NextRedo() : FJournal->NextUndo();
  if (next == nullptr) return;
  const EditKind kind = next->Kind;
  const std::pair<int, int> images = ImagesTouched(*next, FIndex);
  Status done;
  {
    CursorGuard hourGlass(FUi);
    SetCommandsEnabled(false);
    done = redo ? FJournal->Redo(FLibrary) : FJournal->Undo(FLibrary);
    SetCommandsEnabled(true);
  }
  if (!done) {
    if (done.Code() == StatusCode::Refused) {
      FUi.ShowInformation(FromStd(done.Message()));
    } else {
      FUi.ShowError(FromStd(done.Message()));
    }
  }
  UpdateEditMenu();
  if (!done && done.Code() == StatusCode::Refused) return;  // nothing was written
  // Index, labels and picture follow the file: the walk reads the placements again, and after a
  // merge finds the records that came or went.
  // The walk announces a changed library; an edit in place names its images as well.
  RewalkLibrary();
  if (kind != EditKind::Merge && images.first >= 0) emit ImagesChanged(images.first, images.second);
}

}  // namespace vorl
