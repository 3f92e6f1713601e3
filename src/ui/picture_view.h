#pragma once

#include <QImage>
#include <QWidget>

#include "platform/bitmap8.h"

namespace vorl {

// The picture control: shows an 8-bit bitmap through its palette. At its natural size it takes the
// bitmap's size; stretched, it draws the bitmap over its own area with nearest-neighbour sampling
// (pixel art stays crisp) and only the part that is exposed, so a large picture at 800 % never
// needs a scaled copy in memory.
class PictureView : public QWidget {
  Q_OBJECT

 public:
  explicit PictureView(QWidget* parent = nullptr);

  // The bitmap changed: convert it once for drawing.
  void SetBitmap(const Bitmap8& bitmap);
  const QImage& Image() const { return FImage; }

  // Takes the bitmap's size (stretch off) or the given size (stretch on).
  void SetNaturalSize();
  void SetStretchedSize(int width, int height);
  bool Stretched() const { return FStretch; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage FImage;
  bool FStretch = false;
};

}  // namespace vorl
