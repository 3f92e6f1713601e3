// The contact sheet beside the main window, and what the window offers other views of the library.
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>

#include "viewer/ufrmContactSheet.h"
#include "viewer/ufrmImageViewer.h"

namespace vorl {

TfrmContactSheet* TfrmImageViewer::ContactSheet() const {
  return static_cast<TfrmContactSheet*>(FContactSheet.data());
}

void TfrmImageViewer::mnuContactSheetClick() {
  if (FContactSheet == nullptr) FContactSheet = new TfrmContactSheet(*this, FUi);
  FContactSheet->show();
  FContactSheet->raise();
  FContactSheet->activateWindow();
}

void TfrmImageViewer::ShowImage(int number, bool backward) {
  // A walk, a merge or an export range lets messages run with the commands disabled; a view must
  // not move the window's image under them.
  if (!HasLibrary() || !btnJump->isEnabled() || number < 0 || !FIndex.HoldsRecord(number + 1)) {
    return;
  }
  // Backward with nothing before the image to stop on, Prev would stay put: show it going forward.
  if (backward && (!cbSkipEmptySlots->isChecked() || EarlierImageSlot(number + 2) > 0)) {
    FCurrent = number + 2;
    btnPrevClick();
    btnNext->setEnabled(FIndex.HoldsRecord(FCurrent + 1));
    return;
  }
  FCurrent = number;
  if (number == 0) btnPrev->setEnabled(false);
  btnNextClick();
}

bool TfrmImageViewer::InvertBackground() const { return cbInvertBackground->isChecked(); }

}  // namespace vorl
