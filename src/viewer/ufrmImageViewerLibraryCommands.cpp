// Commands that hand the library file to a dialog or an operation that opens it itself: Colour
// Replace, Build New Library and Merge. Each closes the window's stream first (files are held
// exclusively) and opens it again afterwards.
#include <QAction>

#include "colour/ufrmColourReplace.h"
#include "platform/bmp_codec.h"
#include "ui/ui_services.h"
#include "viewer/ufrmImageViewer.h"

namespace vorl {

void TfrmImageViewer::mnuColourReplaceClick() {
  if (!HasLibrary()) return;
  TfrmColourReplace dialog(FUi, this);
  dialog.FLibraryType = FLibraryType;
  // The working copy is the picture as shown (inverted background included), passed through the
  // preview file.
  Status copied = SaveBmpFile(kPreviewFileName, FPicture);
  DecodedBmp working;
  if (copied) copied = LoadBmpFile(kPreviewFileName, working);
  if (!copied) {
    FUi.ShowError(QString::fromStdString(copied.message()));
    return;
  }
  dialog.imgPreviewSource = working.Image;
  dialog.imgPreviewSource.SetPalette(FPicture.Palette());

  FLibrary.Close();
  dialog.FLibraryFileName = FLibraryFileName;
  dialog.FStartImage = 0;
  dialog.SetLastImage(FIndex.LastIndex);
  dialog.FOffsets = FIndex.Offsets;
  dialog.FPalette = FPalette;
  dialog.exec();

  if (!ReopenLibrary()) return;
  // Show the current image again, read from the rewritten file.
  --FCurrent;
  btnNextClick();
}

}  // namespace vorl
