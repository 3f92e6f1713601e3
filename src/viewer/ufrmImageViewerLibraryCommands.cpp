// Commands that hand the library to a dialog: Colour Replace (the rewrite goes through the
// session), Build New Library (which reads the file by its path) and Merge; each runs its long work
// through the session, off the window's thread.
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>

#include "builder/library_builder.h"
#include "builder/library_merge.h"
#include "builder/ufrmBuildNewLibrary.h"
#include "colour/library_remap.h"
#include "colour/ufrmColourReplace.h"
#include "library/index_path.h"
#include "library/library_walk.h"
#include "platform/bmp_codec.h"
#include "platform/paths.h"
#include "ui/gauge_progress.h"
#include "ui/ui_services.h"
#include "viewer/ufrmImageViewer.h"

namespace vorl {

void TfrmImageViewer::mnuColourReplaceClick() {
  if (!HasLibrary() || !LibraryStillAtItsPath()) return;
  TfrmColourReplace dialog(FUi, this);
  dialog.FLibraryType = FSession->LibraryType();
  // The working copy is the picture as shown (inverted background included), passed through the
  // preview file.
  const std::string preview = PreviewFilePath();
  Status copied = SaveBmpFile(preview, FPicture);
  DecodedBmp working;
  if (copied) copied = LoadBmpFile(preview, working);
  if (!copied) {
    FUi.ShowError(QString::fromStdString(copied.Message()));
    return;
  }
  dialog.imgPreviewSource = working.Image;
  dialog.imgPreviewSource.SetPalette(FPicture.Palette());

  dialog.FLibraryFileName = FSession->LibraryFileName();
  dialog.FStartImage = 0;
  dialog.SetLastImage(FIndex.LastIndex);
  dialog.FOffsets = FIndex.Offsets;
  dialog.FPalette = FPalette;
  // The rewrite goes through the session's stream and the undo journal, off the window's thread;
  // the dialog's gauge shows its percent.
  dialog.FRewrite = [this](int32_t start, int32_t end, const ColourMapping& mapping,
                           Progress* shown) {
    ChangeLog* log = nullptr;
    if (start <= end &&
        !BeginEdit(EditKind::ColourReplace, ColourReplaceEditText(start, end), log)) {
      return RemapResult{};  // the user was told why; nothing was rewritten
    }
    RemapResult result;
    const int type = FSession->LibraryType();
    const bool ran = FSession->Run(
        [&](Progress& progress) {
          result =
              RemapLibrary(FLibrary, type, FIndex.Offsets, start, end, mapping, &progress, log);
        },
        shown);
    if (!ran) result.Outcome = Status(StatusCode::Refused, "Another operation is running.");
    const bool journaled = log != nullptr;
    if (EndEdit(result.Outcome.IsOk()) && journaled && !result.Outcome) {
      result.Outcome = RolledBackRemapFailure(result.Outcome);
    }
    return result;
  };
  dialog.exec();

  if (dialog.result() == QDialog::Accepted) {
    FSession->AnnounceImagesChanged(dialog.FStartImage, dialog.FEndImage);
  }
  // Show the current image again, read from the rewritten file.
  --FCurrent;
  btnNextClick();
}

void TfrmImageViewer::mnuBuildNewLibraryClick() {
  if (!HasLibrary() || !LibraryStillAtItsPath()) return;
  TfrmBuildNewLibrary dialog(FUi, this);
  dialog.FLibraryType = FSession->LibraryType();
  dialog.FBaseName = GetFileBaseName(FSession->LibraryFileName());
  dialog.FEndImage = FIndex.LastIndex;
  dialog.FSourceLibraryPath = FSession->LibraryFileName();
  dialog.FSourceIndexPath = IndexPathOf(FSession->LibraryFileName());
  dialog.FImageFolder =
      QString::fromStdString(FDialogFolders[static_cast<size_t>(DialogPurpose::BuildImages)]);
  // The build reads the library by its path, so the session lets go of the file for the build
  // alone (files are held exclusively) and takes it again afterwards, off the window's thread.
  // The dialog may build twice (the second time mapping colours after the user agreed); a library
  // that could not be taken again after the first is not tried again.
  bool lost = false;
  dialog.FRunBuild = [this, &lost](const BuildRequest& request, Progress* shown) {
    BuildResult result;
    if (!lost) (void)FLibrary.Close();
    if (!FSession->Run([&](Progress& progress) { result = BuildLibrary(request, &progress); },
                       shown)) {
      result.Outcome = BuildOutcome::Failed;
      result.Message = "Another operation is running.";
    }
    if (!lost) lost = !ReopenLibrary();
    return result;
  };
  dialog.exec();
  if (!dialog.FImageFolder.isEmpty()) {
    FDialogFolders[static_cast<size_t>(DialogPurpose::BuildImages)] =
        dialog.FImageFolder.toStdString();
  }
  // The index, the shown image and the position stay as they were.
  if (!lost) FSession->AnnounceLibraryChanged();
}

void TfrmImageViewer::btnNextKeyDown(Qt::KeyboardModifiers modifiers) {
  if ((modifiers & Qt::ShiftModifier) && (modifiers & Qt::AltModifier)) FMergeEnabled = true;
}

void TfrmImageViewer::mnuImageClick() { mnuMerge->setVisible(FMergeEnabled); }

void TfrmImageViewer::mnuMergeClick() {
  if (!HasLibrary() || !LibraryStillAtItsPath()) return;
  FileDialogOptions options = DialogFor(DialogPurpose::Merge);
  options.Title = "Select Library";
  options.Filter = "VORL Image Library 256 (*.wil)";
  options.DefaultSuffix = "wil";
  const QString chosen = FUi.OpenFileName(options);
  if (chosen.isEmpty()) return;
  RememberDialogFolder(DialogPurpose::Merge, chosen);
  // A file that cannot be appended is refused before the user is asked to confirm.
  if (const MergeResult checked = CheckMergeSource(chosen.toStdString(), FSession->LibraryType());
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
    result = MergeLibrary(FLibrary, type, target, chosen.toStdString(), &progress, log);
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
  if (FLibrary.IsFileAt(FSession->LibraryFileName())) return true;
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
  const int current = FCurrent;
  Status walked;
  const int type = FSession->LibraryType();
  (void)RunWithGauge(
      [&](Progress& progress) { walked = vorl::WalkLibrary(FLibrary, type, FIndex, &progress); });
  if (!walked) FUi.ShowError(QString::fromStdString(walked.Message()));
  sbImageSelect->setMaximum(std::max(0, FIndex.LastIndex));
  FSession->AnnounceLibraryChanged();
  // An undone merge may leave fewer records than the shown image's number.
  FCurrent = std::max(0, std::min(current, FIndex.LastIndex + 1) - 1);
  btnNextClick();
}

}  // namespace vorl
