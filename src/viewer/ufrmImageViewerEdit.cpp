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

void TfrmImageViewer::UpdateEditMenu() {
  // Follows the session's history (HistoryChanged): what Undo and Redo would do next.
  if (mnuUndo == nullptr) return;
  const JournalEntry* undo =
      FSession->History() != nullptr ? FSession->History()->NextUndo() : nullptr;
  const JournalEntry* redo =
      FSession->History() != nullptr ? FSession->History()->NextRedo() : nullptr;
  // An edit that cannot be taken back or put back now (in use by another program, damaged, of an
  // older version) is named with what stops it, greyed.
  const auto caption = [this](const char* verb, const JournalEntry* next, bool isRedo) {
    if (next != nullptr) return verb + FromStd(next->Description);
    const JournalEntry* blocking =
        FSession->History() != nullptr ? FSession->History()->Blocking(isRedo) : nullptr;
    if (blocking == nullptr) return QString(verb).trimmed();
    return verb + FromStd(blocking->Description) + " (" + FromStd(BlockedText(*blocking)) + ")";
  };
  mnuUndo->setText(caption("&Undo ", undo, false));
  mnuRedo->setText(caption("&Redo ", redo, true));
  mnuUndo->setEnabled(undo != nullptr);
  mnuRedo->setEnabled(redo != nullptr);
  const Journal* history = FSession->History();
  mnuClearUndoHistory->setEnabled(FSession->HasLibrary() && history != nullptr &&
                                  !history->Entries().empty());
}

void TfrmImageViewer::mnuEditClick() {
  // Another program may have changed the journal (a refused undo, an entry set aside); reading it
  // again changes nothing.
  FSession->ReloadHistory();
}

void TfrmImageViewer::mnuClearUndoHistoryClick() {
  // The history is the held file's, whatever name leads to it now (see UndoOrRedo).
  if (FSession->History() == nullptr || !FSession->HasLibrary()) return;
  if (!FUi.AskYesNo("Clear the undo history of " + FromStd(FSession->LibraryFileName()) +
                    "?\r\rThe edits made so far can then no longer be undone or redone; the "
                    "library itself stays as it is.")) {
    return;
  }
  if (Status forgotten = FSession->ForgetHistory(); !forgotten) {
    FUi.ShowError(FromStd(forgotten.Message()));
  }
}

void TfrmImageViewer::OpenJournal() {
  SettingsKey key;
  JournalLimits limits;
  if (FileExists(SettingsKey::FileForKey(kSettingsKey)) && key.Open(kSettingsKey)) {
    limits = ReadJournalLimits(key);
  }
  FSession->OpenHistory(limits);
  Journal* journal = FSession->History();
  if (journal == nullptr) return;  // viewing goes on; an edit is refused (see BeginEdit)
  if (const JournalEntry* waiting = journal->Interrupted(); waiting != nullptr) {
    const std::string found = Journal::InterruptedText(*waiting);
    const bool restore = FUi.AskYesNo(
        FromStd(found) + " when this library was last edited; the library may be half changed." +
        "\r\rRestore the library as it was before?\r(No keeps the library as it is now; that "
        "change can then not be undone.)");
    // The restore of a large library takes a while: it runs off the window's thread, which goes
    // on drawing (the question box is gone) with the gauge showing its percent.
    Status status;
    (void)RunWithGauge([&](Progress& progress) {
      status =
          restore ? journal->RollBack(FSession->LibraryStream(), &progress) : journal->Discard();
    });
    FSession->AnnounceHistoryChanged();
    if (!status) {
      FUi.ShowError(FromStd(status.Message()));
    } else if (restore) {
      RewalkLibrary();  // announces the changed library
      FUi.ShowInformation("The library was restored as it was before: " + FromStd(found) + ".");
    }
  }
}

bool TfrmImageViewer::BeginEdit(EditKind kind, const std::string& description, ChangeLog*& log) {
  if (Status begun = FSession->BeginEdit(kind, description, log); !begun) {
    FUi.ShowError(FromStd(begun.Message()));
    return false;
  }
  return true;
}

bool TfrmImageViewer::EndEdit(bool succeeded) {
  if (const Status status = FSession->EndEdit(succeeded); !status) {
    FUi.ShowError(FromStd(status.Message()));
    return false;
  }
  return true;
}

void TfrmImageViewer::mnuUndoClick() { UndoOrRedo(false); }

void TfrmImageViewer::mnuRedoClick() { UndoOrRedo(true); }

void TfrmImageViewer::UndoOrRedo(bool redo) {
  Journal* journal = FSession->History();
  // Undo and redo write only the file the window holds, as every edit does, renamed or not since it
  // was opened: the journal tells it by its identity, never by its name, and refuses a stream of
  // another file. (A file put under the old name is never written.)
  if (journal == nullptr || !FSession->HasLibrary()) return;
  const JournalEntry* next = redo ? journal->NextRedo() : journal->NextUndo();
  if (next == nullptr) return;
  const EditKind kind = next->Kind;
  const std::pair<int, int> images = FSession->ImagesTouched(*next);
  Status done;
  // Undo of a whole-library Colour Replace takes a while: the window goes on drawing, with the
  // gauge showing its percent, and keys pressed meanwhile run afterwards.
  (void)RunWithGauge([&](Progress& progress) {
    FileStream& library = FSession->LibraryStream();
    done = redo ? journal->Redo(library, &progress) : journal->Undo(library, &progress);
  });
  FSession->AnnounceHistoryChanged();
  if (!done) {
    if (done.Code() == StatusCode::Refused) {
      FUi.ShowInformation(FromStd(done.Message()));
    } else {
      FUi.ShowError(FromStd(done.Message()));
    }
  }
  if (!done && done.Code() == StatusCode::Refused) return;  // nothing was written
  // Index, labels and picture follow the file: the walk reads the placements again, and after a
  // merge finds the records that came or went.
  // The walk announces a changed library; an edit in place names its images as well.
  RewalkLibrary();
  if (kind != EditKind::Merge && images.first >= 0)
    FSession->AnnounceImagesChanged(images.first, images.second);
}

}  // namespace vorl
