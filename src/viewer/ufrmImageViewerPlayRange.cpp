// Image > Play Range: the Play Range window asks for its range and frame rate, and reads its frames
// through the session and follows it from then on.
#include <QMenuBar>

#include "animation/ufrmPlayRange.h"
#include "viewer/ufrmImageViewer.h"

namespace vorl {

void TfrmImageViewer::mnuPlayRangeClick() {
  if (!FSession->HasLibrary()) return;
  ShowPlayRange(FSession, FUi, *this, menuBar()->geometry().bottom() + 1, FZoom, FPlayRange);
}

}  // namespace vorl
