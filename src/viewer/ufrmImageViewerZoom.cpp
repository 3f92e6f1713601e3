// Zoom, the picture's position in its box, and editing the shown record's placement.
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "library/placement_edit.h"
#include "platform/integer_text.h"
#include "ui/picture_view.h"
#include "ui/ui_services.h"
#include "viewer/ufrmImageViewer.h"

namespace vorl {

namespace {

// Placements are drawn from this origin in the box, whatever the zoom.
constexpr int kPlacementOrigin = 150;

int Round(double value) { return static_cast<int>(RoundHalfEven(value)); }

}  // namespace

void TfrmImageViewer::ZoomButtonClick(float factor) {
  FZoom = factor;
  ApplyZoom();
}

void TfrmImageViewer::sbZoomChange(int position) {
  QRadioButton* const buttons[] = {rb50, rb100, rb200, rb400, rb800};
  const float factors[] = {0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
  position = std::clamp(position, 0, 4);
  // Checking a button that was not checked runs its click handling; then it runs once more.
  buttons[position]->setChecked(true);
  ZoomButtonClick(factors[position]);
}

void TfrmImageViewer::ApplyZoom() {
  if (FZoom != 1.0f) {
    imgItem->SetStretchedSize(Round(double(FPicture.Width()) * double(FZoom)),
                              Round(double(FPicture.Height()) * double(FZoom)));
  } else {
    imgItem->SetNaturalSize();
  }
  PositionImage();
}

void TfrmImageViewer::PositionImage() {
  const int boxWidth = sbImage->width();
  const int boxHeight = sbImage->height();
  const int pictureWidth = imgItem->width();
  const int pictureHeight = imgItem->height();
  int left = 0;
  int top = 0;
  if (cbAutoCentre->isChecked()) {
    left = boxWidth > pictureWidth ? Round(boxWidth / 2.0) - Round(pictureWidth / 2.0) : 0;
    top = boxHeight > pictureHeight ? Round(boxHeight / 2.0) - Round(pictureHeight / 2.0) : 0;
  } else if (cbApplyPlacements->isChecked()) {
    left = kPlacementOrigin;
    top = kPlacementOrigin;
  }
  if (cbApplyPlacements->isChecked() && FCurrent >= 0 && FCurrent < FIndex.SlotCount()) {
    left += Round(FIndex.PlacementX[static_cast<size_t>(FCurrent)] * double(FZoom));
    top += Round(FIndex.PlacementY[static_cast<size_t>(FCurrent)] * double(FZoom));
  }
  imgItem->move(left, top);
  // The box scrolls over whatever reaches beyond it.
  const QSize viewport = sbImage->viewport()->size();
  FImageCanvas->resize(std::max(viewport.width(), left + pictureWidth),
                       std::max(viewport.height(), top + pictureHeight));
}

void TfrmImageViewer::cbAutoCentreClick() {
  if (cbAutoCentre->isChecked()) cbApplyPlacements->setChecked(false);
  PositionImage();
}

void TfrmImageViewer::cbApplyPlacementsClick() {
  if (cbApplyPlacements->isChecked()) cbAutoCentre->setChecked(false);
  PositionImage();
}

bool TfrmImageViewer::EditPlacement(bool axisX) {
  if (!FLibrary.IsOpen() || !FIndex.HoldsRecord(FCurrent)) return false;
  std::vector<int16_t>& placements = axisX ? FIndex.PlacementX : FIndex.PlacementY;
  int16_t& stored = placements[static_cast<size_t>(FCurrent)];
  const QString text = FUi.InputBox("Edit", "Please enter the new value", QString::number(stored));
  int32_t number = 0;
  if (!ParseInteger(text.toStdString(), number)) return false;
  const int16_t value = LowWord(number);
  ChangeLog* log = nullptr;
  if (!BeginEdit(FLibrary, EditKind::Placement, PlacementEditText(axisX, FCurrent - 1), log))
    return false;
  const Status written =
      WritePlacementField(FLibrary, FIndex.Offsets[static_cast<size_t>(FCurrent)],
                          axisX ? PlacementAxis::X : PlacementAxis::Y, value, log);
  EndEdit(FLibrary, written.IsOk());
  if (!written) {
    // The file keeps its old value, and so do the index and the label.
    FUi.ShowError(QString::fromStdString(written.Message()));
    return false;
  }
  stored = value;
  SetPlacementLabels();
  PositionImage();
  emit ImagesChanged(FCurrent - 1, FCurrent - 1);
  return true;
}

void TfrmImageViewer::sbEditXClick() { EditPlacement(true); }

void TfrmImageViewer::sbEditYClick() { EditPlacement(false); }

}  // namespace vorl
