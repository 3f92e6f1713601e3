// Zoom and the picture's position in its box.
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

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

// The position indexes both arrays, so the buttons and the factors must stay in the same order:
// position 3 checks rb400 and zooms by 4. It is clamped to 0..4 before either array is read.
void TfrmImageViewer::sbZoomChange(int position) {
  QRadioButton* const buttons[] = {rb50, rb100, rb200, rb400, rb800};
  const float factors[] = {0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
  position = std::clamp(position, 0, 4);
  // Checking a button that was not checked runs its click handling; then it runs once more.
  buttons[position]->setChecked(true);
  ZoomButtonClick(factors[position]);
}

// Sizes first, then places: PositionImage reads the width and height that SizePicture has just
// given imgItem, and with the old size the centring and the canvas would be wrong.
void TfrmImageViewer::ApplyZoom() {
  SizePicture(FSession->Picture().Width(), FSession->Picture().Height());
  PositionImage();
}

void TfrmImageViewer::SizePicture(int width, int height) {
  if (FZoom != 1.0f) {
    imgItem->SetStretchedSize(Round(double(width) * double(FZoom)),
                              Round(double(height) * double(FZoom)));
  } else {
    imgItem->SetNaturalSize();
  }
}

void TfrmImageViewer::PositionImage() {
  const LibraryIndex& index = FSession->Index();
  const int current = FSession->CurrentSlot();
  // A current slot outside the index counts as placement 0, 0, so neither vector is read out of
  // range.
  const bool inRange = current >= 0 && current < index.SlotCount();
  PlacePicture(inRange ? index.PlacementX[static_cast<size_t>(current)] : 0,
               inRange ? index.PlacementY[static_cast<size_t>(current)] : 0);
}

// With Apply Placements, the offset is scaled by the zoom but the origin is not: placement -10 at
// zoom 2 gives a left of 150 - 20 = 130. With neither box checked the picture sits at 0, 0.
void TfrmImageViewer::PlacePicture(int placementX, int placementY) {
  const int boxWidth = sbImage->width();
  const int boxHeight = sbImage->height();
  const int pictureWidth = imgItem->width();
  const int pictureHeight = imgItem->height();
  int left = 0;
  int top = 0;
  if (cbAutoCentre->isChecked()) {
    // A box 400 wide and a picture 100 wide give 200 - 50 = 150. A picture as large as the box or
    // larger starts at 0, so its left and top edges stay within reach of the scroll bars.
    left = boxWidth > pictureWidth ? Round(boxWidth / 2.0) - Round(pictureWidth / 2.0) : 0;
    top = boxHeight > pictureHeight ? Round(boxHeight / 2.0) - Round(pictureHeight / 2.0) : 0;
  } else if (cbApplyPlacements->isChecked()) {
    left = kPlacementOrigin;
    top = kPlacementOrigin;
  }
  if (cbApplyPlacements->isChecked()) {
    left += Round(placementX * double(FZoom));
    top += Round(placementY * double(FZoom));
  }
  imgItem->move(left, top);
  // The box scrolls over whatever reaches beyond it.
  const QSize viewport = sbImage->viewport()->size();
  // The canvas never gets smaller than the viewport: with a left of 150, a picture 300 wide needs
  // 450, so a 400 wide viewport scrolls.
  FImageCanvas->resize(std::max(viewport.width(), left + pictureWidth),
                       std::max(viewport.height(), top + pictureHeight));
}

// Checking one box clears the other before PositionImage reads both, but both may be off at once.
void TfrmImageViewer::cbAutoCentreClick() {
  if (cbAutoCentre->isChecked()) cbApplyPlacements->setChecked(false);
  PositionImage();
}

void TfrmImageViewer::cbApplyPlacementsClick() {
  if (cbApplyPlacements->isChecked()) cbAutoCentre->setChecked(false);
  PositionImage();
}

}  // namespace vorl
