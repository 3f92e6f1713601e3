/*
 * Records child widgets with their design rectangles and derives their geometry for a given parent
 * size. Apply() starts from the stored rectangle, not the current geometry, so repeated resizes do
 * not add up errors.
 */
#include "ui/anchors.h"

namespace vorl {

namespace {

// One axis: returns the new start and length for a design start and length.
std::pair<int, int> Span(int start, int length, int designExtent, int extent, bool nearEdge,
                         bool farEdge) {
  const int grow = extent - designExtent;
  // Design extent 400, now 500: start 10, length 100 becomes length 200. A large shrink stops at
  // length 0.
  if (nearEdge && farEdge) return {start, std::max(0, length + grow)};
  if (farEdge) return {start + grow, length};
  return {start, length};
}

}  // namespace

void AnchorLayout::Place(QWidget* widget, QRect designRect, unsigned anchors) {
  widget->setGeometry(designRect);
  // The pointer is used again by Apply(), so the widget must still exist then.
  FItems.push_back({widget, designRect, anchors});
}

void AnchorLayout::Apply(QSize parentSize) const {
  for (const Item& item : FItems) {
    const auto [left, width] =
        Span(item.DesignRect.left(), item.DesignRect.width(), FDesignSize.width(),
             parentSize.width(), item.Anchors & AnchorLeft, item.Anchors & AnchorRight);
    const auto [top, height] =
        Span(item.DesignRect.top(), item.DesignRect.height(), FDesignSize.height(),
             parentSize.height(), item.Anchors & AnchorTop, item.Anchors & AnchorBottom);
    item.Widget->setGeometry(left, top, width, height);
  }
}

}  // namespace vorl
