// Commands that open a dialog over the library session, Colour Replace and Build New Library (both
// read and edit through the session themselves), and Merge, which runs its long work through the
// session, off the window's thread.
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>

#include "builder/library_merge.h"
#include "builder/ufrmBuildNewLibrary.h"
#include "colour/ufrmColourReplace.h"
#include "ui/ui_services.h"
#include "viewer/ufrmImageViewer.h"

namespace vorl {

void TfrmImageViewer::mnuColourReplaceClick() {
  if (!FSession->HasLibrary() || !LibraryStillAtItsPath()) return;
  // The dialog reads and rewrites through the session and announces the images it changed.
  ShowColourReplace(FSession, FUi, this);
  // Show the current image again, read from the rewritten file.
  --FSession->CurrentSlot();
  btnNextClick();
}

void TfrmImageViewer::mnuBuildNewLibraryClick() {
  if (!FSession->HasLibrary() || !LibraryStillAtItsPath()) return;
  // The build reads the open library through the session, which keeps holding it: the index, the
  // shown image and the position stay as they were.
  ShowBuildNewLibrary(FSession, FUi, this,
                      FDialogFolders[static_cast<size_t>(DialogPurpose::BuildImages)]);
}

void TfrmImageViewer::btnNextKeyDown(Qt::KeyboardModifiers modifiers) {
  if ((modifiers & Qt::ShiftModifier) && (modifiers & Qt::AltModifier)) FMergeEnabled = true;
}

void TfrmImageViewer::mnuImageClick() { mnuMerge->setVisible(FMergeEnabled); }

void TfrmImageViewer::mnuMergeClick() {
  if (!FSession->HasLibrary() || !LibraryStillAtItsPath()) return;
  FileDialogOptions options = DialogFor(DialogPurpose::Merge);
  options.Title = "Select Library";
  options.Filter = "VORL Image Library 256 (*.wil)";
  options.DefaultSuffix = "wil";
  const QString chosen = FUi.OpenFileName(options);
  if (chosen.isEmpty()) return;
  RememberDialogFolder(DialogPurpose::Merge, chosen);
  // A file that cannot be appended is refused before the user is asked to confirm.
  if (const MergeResult checked = CheckMergeSource(FSession->LibraryFileName(),
                                                   chosen.toStdString(), FSession->LibraryType());
      checked.Outcome != MergeOutcome::Merged) {
    ShowMergeResult(checked);
    return;
  }
  if (!FUi.AskYesNo("The library file you have selected will be appended\rto the library file you "
                    "currently have open!\r\rAre you sure?")) {
    return;
  }
  MergeResult result;
  ChangeLog* log = nullptr;
  if (!BeginEdit(EditKind::Merge, MergeEditText(chosen.toStdString()), log)) return;
  const int type = FSession->LibraryType();
  const std::string target = FSession->LibraryFileName();
  (void)RunWithGauge([&](Progress& progress) {
    result =
        MergeLibrary(FSession->LibraryStream(), type, target, chosen.toStdString(), &progress, log);
  });
  EndEdit(result.Outcome == MergeOutcome::Merged);
  if (result.Outcome == MergeOutcome::Merged) RewalkLibrary();
  ShowMergeResult(result);
}

void TfrmImageViewer::ShowMergeResult(const MergeResult& result) {
  const QString message = QString::fromStdString(result.Message);
  switch (result.Outcome) {
    case MergeOutcome::Merged:
      FUi.ShowInformation(message);
      break;
    case MergeOutcome::CannotOpen:
    case MergeOutcome::Failed:
      FUi.ShowError(message);
      break;
    case MergeOutcome::TypeMismatch:
    case MergeOutcome::Refused:
      FUi.ShowInformation(message);
      break;
  }
}

bool TfrmImageViewer::LibraryStillAtItsPath() {
  if (FSession->StillAtItsPath()) return true;
  // The index describes the file that was opened. These commands open the path again (or, for a
  // merge, the index file beside it): they would apply the old offsets to another file.
  ForgetLibrary(QString::fromStdString("The library file " + FSession->LibraryFileName() +
                                       " was deleted or replaced since it was opened.") +
                "\n\nOpen it again with File > Open.");
  return false;
}

void TfrmImageViewer::RewalkLibrary() {
  // The records before stay where they were; the index grows by the new ones and the current
  // image is shown again.
  const int current = FSession->CurrentSlot();
  Status walked;
  (void)RunWithGauge([&](Progress& progress) { walked = FSession->Walk(&progress); });
  if (!walked) FUi.ShowError(QString::fromStdString(walked.Message()));
  sbImageSelect->setMaximum(std::max(0, FSession->Index().LastIndex));
  FSession->AnnounceLibraryChanged();
  // An undone merge may leave fewer records than the shown image's number.
  FSession->CurrentSlot() = std::max(0, std::min(current, FSession->Index().LastIndex + 1) - 1);
  btnNextClick();
}

}  // namespace vorl
