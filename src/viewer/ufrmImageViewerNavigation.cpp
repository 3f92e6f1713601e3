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
  LibraryIndex& index = FSession->EditableIndex();
  int& current = FSession->CurrentSlot();
  // A record whose pixels cannot be read shows with 0 where they were to go; only a caller that
  // writes the picture elsewhere has to stop.
  (void)vorl::LoadRecordPicture(FSession->LibraryStream(), FSession->LibraryType(), index, current,
                                cbInvertBackground->isChecked(), FSession->EditablePicture());
  imgItem->SetBitmap(FSession->Picture());
}

void TfrmImageViewer::SetImageNumberLabel() {
  lblImageNumber->setText(QString("Image : %1 of %2")
                              .arg(FSession->CurrentSlot() - 1)
                              .arg(FSession->Index().LastIndex));
}

void TfrmImageViewer::SetPlacementLabels() {
  const LibraryIndex& index = FSession->Index();
  const int current = FSession->CurrentSlot();
  const bool inRange = current >= 0 && current < index.SlotCount();
  SetPlacementLabels(inRange ? index.PlacementX[static_cast<size_t>(current)] : 0,
                     inRange ? index.PlacementY[static_cast<size_t>(current)] : 0);
}

void TfrmImageViewer::SetPlacementLabels(int x, int y) {
  lbl1->setText(QString("Placement X : %1").arg(x));
  lbl2->setText(QString("Placement Y : %1").arg(y));
}

void TfrmImageViewer::SetImageSelectPosition(int position) {
  // A changed position runs the change handling (valueChanged), exactly once per real change.
  sbImageSelect->setValue(position);
}

void TfrmImageViewer::btnNextClick() {
  LibraryIndex& index = FSession->EditableIndex();
  int& current = FSession->CurrentSlot();
  // Empty slots are skipped in a loop, so any number of them in a row costs no stack. Only the
  // slot where the step stops is zoomed and labelled: nothing is repainted in between.
  bool empty = false;
  do {
    ++current;
    index.EnsureSlot(current + 1);
    btnNext->setEnabled(index.HoldsRecord(current + 1));
    if (current > 1) btnPrev->setEnabled(true);
    empty = LoadAndTestEmpty(EmptyGoingForward);
  } while (empty && cbSkipEmptySlots->isChecked() && index.HoldsRecord(current + 1));
  FinishStep(empty);
}

void TfrmImageViewer::btnPrevClick() {
  int& current = FSession->CurrentSlot();
  // Skipping goes back to the nearest earlier image that is not an empty slot by either test, so
  // the scroll bar's Next step that follows cannot carry the view forward again. With none before,
  // the view stays where it is.
  if (cbSkipEmptySlots->isChecked() && current > 1) {
    const int target = EarlierImageSlot(FSession->Index(), current);
    if (target == 0) {
      btnPrev->setEnabled(false);
      return;
    }
    current = target + 1;
  }
  --current;
  if (current <= 1) btnPrev->setEnabled(false);
  btnNext->setEnabled(true);
  if (current < 0) current = 0;  // a performed Prev at slot 0 stays on slot 0
  FinishStep(LoadAndTestEmpty(EmptyGoingBackward));
}

bool TfrmImageViewer::LoadAndTestEmpty(bool (*isEmpty)(int width, int height)) {
  const LibraryIndex& index = FSession->Index();
  const int current = FSession->CurrentSlot();
  LoadImageRecord();
  return isEmpty(index.Widths[static_cast<size_t>(current)],
                 index.Heights[static_cast<size_t>(current)]);
}

void TfrmImageViewer::FinishStep(bool empty) {
  const LibraryIndex& index = FSession->Index();
  const int current = FSession->CurrentSlot();
  // Prev has somewhere to go only when an image that skipping stops on lies before this one.
  if (cbSkipEmptySlots->isChecked() && current > 1 && EarlierImageSlot(index, current) == 0) {
    btnPrev->setEnabled(false);
  }
  ApplyZoom();
  lblDimensions->setText(DimensionsText(index.Widths[static_cast<size_t>(current)],
                                        index.Heights[static_cast<size_t>(current)]) +
                         (empty ? " <empty slot>" : ""));
  SetImageNumberLabel();
  SetImageSelectPosition(current - 1);
  SetPlacementLabels();
  FSession->AnnounceCurrentChanged();
}

void TfrmImageViewer::btnJumpClick() {
  const LibraryIndex& index = FSession->Index();
  int& current = FSession->CurrentSlot();
  const QString text = FUi.InputBox("Jump", "Enter Image Index", "0");
  int32_t number = 0;
  if (!ParseInteger(text.toStdString(), number)) return;
  const int64_t slot = int64_t{number} + 1;
  if (number < 0 || slot >= index.SlotCount() || !index.HoldsRecord(static_cast<int>(slot))) {
    return;
  }
  current = number;
  if (number == 0) btnPrev->setEnabled(false);
  btnNextClick();
}

void TfrmImageViewer::sbImageSelectChange(int position) {
  const LibraryIndex& index = FSession->Index();
  int& current = FSession->CurrentSlot();
  // Moved back (its left arrow, a page back, Home) onto an empty slot that skipping passes over:
  // show the nearest earlier image, as Prev does, rather than the next one forward.
  const bool backward = position < current - 1;
  current = position;
  btnPrev->setEnabled(position != 0);
  btnNext->setEnabled(current < index.LastIndex);
  SetImageNumberLabel();
  if (backward && cbSkipEmptySlots->isChecked() && position + 1 < index.SlotCount() &&
      SkippedOver(index, position + 1)) {
    const int earlier = EarlierImageSlot(index, position + 1);
    if (earlier > 0) current = earlier - 1;
  }
  btnNextClick();
}

void TfrmImageViewer::cbInvertBackgroundClick() {
  FSession->SetInvertBackground(cbInvertBackground->isChecked());
  // Shows the same image again with the new setting; the labels and position stay.
  if (!FSession->HasLibrary() || !FSession->Index().HoldsRecord(FSession->CurrentSlot())) return;
  LoadImageRecord();
  ApplyZoom();
  FSession->AnnounceCurrentChanged();  // other views show the image with the new setting too
}

void TfrmImageViewer::ShowImage(int number, bool backward) {
  const LibraryIndex& index = FSession->Index();
  int& current = FSession->CurrentSlot();
  // A run leaves the commands disabled; a view must not move the window's image under it.
  if (!FSession->HasLibrary() || FSession->IsBusy() || number < 0 ||
      !index.HoldsRecord(number + 1)) {
    return;
  }
  // Backward with nothing before the image to stop on, Prev would stay put: show it going forward.
  if (backward && (!cbSkipEmptySlots->isChecked() || EarlierImageSlot(index, number + 2) > 0)) {
    current = number + 2;
    btnPrevClick();
    btnNext->setEnabled(index.HoldsRecord(current + 1));
    return;
  }
  current = number;
  if (number == 0) btnPrev->setEnabled(false);
  btnNextClick();
}

}  // namespace vorl
