// Image > Contact Sheet: the sheet beside the main window, reading through the session.
#include "viewer/ufrmContactSheet.h"
#include "viewer/ufrmImageViewer.h"

namespace vorl {

void TfrmImageViewer::mnuContactSheetClick() {
  if (FContactSheet == nullptr) FContactSheet = new TfrmContactSheet(FSession, FUi, this);
  FContactSheet->show();
  FContactSheet->raise();
  FContactSheet->activateWindow();
}

}  // namespace vorl
