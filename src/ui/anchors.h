#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

namespace vorl {

enum Anchor : unsigned {
  AnchorLeft = 1,
  AnchorTop = 2,
  AnchorRight = 4,
  AnchorBottom = 8,
  AnchorAll = 15,
};

// Places child widgets at their design positions and keeps, on resize, their distance to the
// anchored edges of the parent: anchored left and right, a widget stretches; anchored right only,
// it moves with the right edge; the same vertically.
class AnchorLayout {
 public:
  explicit AnchorLayout(QSize designSize) : FDesignSize(designSize) {}

  void Place(QWidget* widget, QRect designRect, unsigned anchors);
  void Apply(QSize parentSize) const;

 private:
  struct Item {
    QWidget* Widget;
    QRect DesignRect;
    unsigned Anchors;
  };
  QSize FDesignSize;
  std::vector<Item> FItems;
};

}  // namespace vorl
