// Commands that hand the library file to a dialog or an operation that opens it itself: Colour
// Replace, Build New Library and Merge. Each closes the window's stream first (files are held
// exclusively) and opens it again afterwards.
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
  dialog.FLibraryType = FLibraryType;
  // The working copy is the picture as shown (inverted background included), passed through the
  // preview file.
  Status copied = SaveBmpFile(kPreviewFileName, FPicture);
  DecodedBmp working;
  if (copied) copied = LoadBmpFile(kPreviewFileName, working);
  if (!copied) {
    FUi.ShowError(QString::fromStdString(copied.Message()));
    return;
  }
  dialog.imgPreviewSource = working.Image;
  dialog.imgPreviewSource.SetPalette(FPicture.Palette());

  (void)FLibrary.Close();  // handed to the dialog; reopening it afterwards tells of any loss
  dialog.FLibraryFileName = FLibraryFileName;
  dialog.FStartImage = 0;
  dialog.SetLastImage(FIndex.LastIndex);
  dialog.FOffsets = FIndex.Offsets;
  dialog.FPalette = FPalette;
  // The rewrite goes through the undo journal; the window's stream is closed meanwhile, so the
  // rewrite has the file to itself.
  dialog.FRewrite = [this](int32_t start, int32_t end, const ColourMapping& mapping,
                           Progress* progress) {
    FileStream library;
    if (Status opened = library.Open(FLibraryFileName, FileMode::ReadWrite); !opened) {
      return RemapResult{opened, 0};
    }
    ChangeLog* log = nullptr;
    if (start <= end &&
        !BeginEdit(library, EditKind::ColourReplace, ColourReplaceEditText(start, end), log)) {
      return RemapResult{};  // the user was told why; nothing was rewritten
    }
    RemapResult result =
        RemapLibrary(library, FLibraryType, FIndex.Offsets, start, end, mapping, progress, log);
    const bool journaled = log != nullptr;
    if (EndEdit(library, result.Outcome.IsOk()) && journaled && !result.Outcome) {
      result.Outcome = RolledBackRemapFailure(result.Outcome);
    }
    if (Status closed = library.Close(); !closed && result.Outcome) result.Outcome = closed;
    return result;
  };
  dialog.exec();

  if (!ReopenLibrary()) return;
  if (dialog.result() == QDialog::Accepted)
    emit ImagesChanged(dialog.FStartImage, dialog.FEndImage);
  // Show the current image again, read from the rewritten file.
  --FCurrent;
  btnNextClick();
}

void TfrmImageViewer::mnuBuildNewLibraryClick() {
  if (!HasLibrary() || !LibraryStillAtItsPath()) return;
  (void)FLibrary.Close();  // as for Colour Replace
  {
    TfrmBuildNewLibrary dialog(FUi, this);
    dialog.FLibraryType = FLibraryType;
    dialog.FBaseName = GetFileBaseName(FLibraryFileName);
    dialog.FEndImage = FIndex.LastIndex;
    dialog.FSourceLibraryPath = FLibraryFileName;
    dialog.FSourceIndexPath = IndexPathOf(FLibraryFileName);
    dialog.exec();
  }
  // The index, the shown image and the position stay as they were.
  if (ReopenLibrary()) emit LibraryChanged();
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
  if (const MergeResult checked = CheckMergeSource(chosen.toStdString(), FLibraryType);
      checked.Outcome != MergeOutcome::Merged) {
    ShowMergeResult(checked);
    return;
  }
  if (!FUi.AskYesNo("The library file you have selected will be appended\rto the library file you "
                    "currently have open!\r\rAre you sure?")) {
    return;
  }
  MergeResult result;
  {
    CursorGuard hourGlass(FUi);
    SetCommandsEnabled(false);  // the copy lets messages run; nothing may touch the file meanwhile
    GaugeProgress progress(nullptr, FUi);
    ChangeLog* log = nullptr;
    if (!BeginEdit(FLibrary, EditKind::Merge, MergeEditText(chosen.toStdString()), log)) {
      SetCommandsEnabled(true);
      return;
    }
    result = MergeLibrary(FLibrary, FLibraryType, FLibraryFileName, chosen.toStdString(), &progress,
                          log);
    EndEdit(FLibrary, result.Outcome == MergeOutcome::Merged);
    SetCommandsEnabled(true);
  }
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
  if (FLibrary.IsFileAt(FLibraryFileName)) return true;
  // The index describes the file that was opened. These commands open the path again (or, for a
  // merge, the index file beside it): they would apply the old offsets to another file.
  ForgetLibrary(QString::fromStdString("The library file " + FLibraryFileName +
                                       " was deleted or replaced since it was opened.") +
                "\n\nOpen it again with File > Open.");
  return false;
}

void TfrmImageViewer::RewalkLibrary() {
  // The records before stay where they were; the index grows by the new ones and the current
  // image is shown again.
  const int current = FCurrent;
  SetCommandsEnabled(false);
  GaugeProgress messages(nullptr, FUi);  // no gauge: message processing only
  const Status walked = vorl::WalkLibrary(FLibrary, FLibraryType, FIndex, &messages);
  SetCommandsEnabled(true);
  if (!walked) FUi.ShowError(QString::fromStdString(walked.Message()));
  sbImageSelect->setMaximum(std::max(0, FIndex.LastIndex));
  emit LibraryChanged();
  // An undone merge may leave fewer records than the shown image's number.
  FCurrent = std::max(0, std::min(current, FIndex.LastIndex + 1) - 1);
  btnNextClick();
}

}  // namespace vorl
