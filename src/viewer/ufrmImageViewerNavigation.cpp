// Stepping through the library: Next, Prev, Jump, the image scroll bar and Invert Background.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>

#include "library/empty_slots.h"
#include "library/library_format.h"
#include "library/record_loader.h"
#include "platform/integer_text.h"
#include "ui/picture_view.h"
#include "ui/ui_services.h"
#include "viewer/ufrmImageViewer.h"

namespace vorl {

namespace {

QString DimensionsText(int width, int height) {
  return QString("Dimensions : %1 x %2").arg(width).arg(height);
}

}  // namespace

void TfrmImageViewer::LoadImageRecord() {
  // A record whose pixels cannot be read shows with 0 where they were to go; only a caller that
  // writes the picture elsewhere has to stop.
  (void)vorl::LoadRecordPicture(FLibrary, FSession->LibraryType(), FIndex, FCurrent,
                                cbInvertBackground->isChecked(), FPicture);
  imgItem->SetBitmap(FPicture);
}

void TfrmImageViewer::SetImageNumberLabel() {
  lblImageNumber->setText(QString("Image : %1 of %2").arg(FCurrent - 1).arg(FIndex.LastIndex));
}

void TfrmImageViewer::SetPlacementLabels() {
  const bool inRange = FCurrent >= 0 && FCurrent < FIndex.SlotCount();
  const int x = inRange ? FIndex.PlacementX[static_cast<size_t>(FCurrent)] : 0;
  const int y = inRange ? FIndex.PlacementY[static_cast<size_t>(FCurrent)] : 0;
  lbl1->setText(QString("Placement X : %1").arg(x));
  lbl2->setText(QString("Placement Y : %1").arg(y));
}

void TfrmImageViewer::SetImageSelectPosition(int position) {
  // A changed position runs the change handling (valueChanged), exactly once per real change.
  sbImageSelect->setValue(position);
}

void TfrmImageViewer::btnNextClick() {
  // Empty slots are skipped in a loop, so any number of them in a row costs no stack. Only the
  // slot where the step stops is zoomed and labelled: nothing is repainted in between.
  bool empty = false;
  do {
    ++FCurrent;
    FIndex.EnsureSlot(FCurrent + 1);
    btnNext->setEnabled(FIndex.HoldsRecord(FCurrent + 1));
    if (FCurrent > 1) btnPrev->setEnabled(true);
    empty = LoadAndTestEmpty(EmptyGoingForward);
  } while (empty && cbSkipEmptySlots->isChecked() && FIndex.HoldsRecord(FCurrent + 1));
  FinishStep(empty);
}

int TfrmImageViewer::EarlierImageSlot(int slot) const {
  for (int earlier = std::min(slot, FIndex.SlotCount()) - 1; earlier >= 1; --earlier) {
    if (!SkippedOver(FIndex, earlier)) return earlier;
  }
  return 0;
}

void TfrmImageViewer::btnPrevClick() {
  // Skipping goes back to the nearest earlier image that is not an empty slot by either test, so
  // the scroll bar's Next step that follows cannot carry the view forward again. With none before,
  // the view stays where it is.
  if (cbSkipEmptySlots->isChecked() && FCurrent > 1) {
    const int target = EarlierImageSlot(FCurrent);
    if (target == 0) {
      btnPrev->setEnabled(false);
      return;
    }
    FCurrent = target + 1;
  }
  --FCurrent;
  if (FCurrent <= 1) btnPrev->setEnabled(false);
  btnNext->setEnabled(true);
  if (FCurrent < 0) FCurrent = 0;  // a performed Prev at slot 0 stays on slot 0
  FinishStep(LoadAndTestEmpty(EmptyGoingBackward));
}

bool TfrmImageViewer::LoadAndTestEmpty(bool (*isEmpty)(int width, int height)) {
  LoadImageRecord();
  return isEmpty(FIndex.Widths[static_cast<size_t>(FCurrent)],
                 FIndex.Heights[static_cast<size_t>(FCurrent)]);
}

void TfrmImageViewer::FinishStep(bool empty) {
  // Prev has somewhere to go only when an image that skipping stops on lies before this one.
  if (cbSkipEmptySlots->isChecked() && FCurrent > 1 && EarlierImageSlot(FCurrent) == 0) {
    btnPrev->setEnabled(false);
  }
  ApplyZoom();
  lblDimensions->setText(DimensionsText(FIndex.Widths[static_cast<size_t>(FCurrent)],
                                        FIndex.Heights[static_cast<size_t>(FCurrent)]) +
                         (empty ? " <empty slot>" : ""));
  SetImageNumberLabel();
  SetImageSelectPosition(FCurrent - 1);
  SetPlacementLabels();
  FSession->AnnounceCurrentChanged();
}

void TfrmImageViewer::btnJumpClick() {
  const QString text = FUi.InputBox("Jump", "Enter Image Index", "0");
  int32_t number = 0;
  if (!ParseInteger(text.toStdString(), number)) return;
  const int64_t slot = int64_t{number} + 1;
  if (number < 0 || slot >= FIndex.SlotCount() || !FIndex.HoldsRecord(static_cast<int>(slot))) {
    return;
  }
  FCurrent = number;
  if (number == 0) btnPrev->setEnabled(false);
  btnNextClick();
}

void TfrmImageViewer::sbImageSelectChange(int position) {
  // Moved back (its left arrow, a page back, Home) onto an empty slot that skipping passes over:
  // show the nearest earlier image, as Prev does, rather than the next one forward.
  const bool backward = position < FCurrent - 1;
  FCurrent = position;
  btnPrev->setEnabled(position != 0);
  btnNext->setEnabled(FCurrent < FIndex.LastIndex);
  SetImageNumberLabel();
  if (backward && cbSkipEmptySlots->isChecked() && position + 1 < FIndex.SlotCount() &&
      SkippedOver(FIndex, position + 1)) {
    const int earlier = EarlierImageSlot(position + 1);
    if (earlier > 0) FCurrent = earlier - 1;
  }
  btnNextClick();
}

void TfrmImageViewer::cbInvertBackgroundClick() {
  FSession->SetInvertBackground(cbInvertBackground->isChecked());
  // Shows the same image again with the new setting; the labels and position stay.
  if (!FSession->HasLibrary() || !FIndex.HoldsRecord(FCurrent)) return;
  LoadImageRecord();
  ApplyZoom();
  FSession->AnnounceCurrentChanged();  // other views show the image with the new setting too
}

void TfrmImageViewer::ShowImage(int number, bool backward) {
  // A run leaves the commands disabled; a view must not move the window's image under it.
  if (!FSession->HasLibrary() || FSession->IsBusy() || number < 0 || !FIndex.HoldsRecord(number + 1)) {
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

}  // namespace vorl
