/*
 * Keeps a converted copy of the bitmap and paints the exposed part of it, either pixel for pixel
 * or scaled to the widget's size. SetBitmap() leaves the size alone, so a bitmap of other
 * dimensions needs a sizing call after it.
 */
#include "ui/picture_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

#include "ui/bitmap_image.h"

namespace vorl {

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureView::SetBitmap(const Bitmap8& bitmap) {
  FImage = ToRgbImage(bitmap);
  update();
}

void PictureView::SetNaturalSize() {
  FStretch = false;
  resize(FImage.width(), FImage.height());
  update();
}

void PictureView::SetStretchedSize(int width, int height) {
  FStretch = true;
  resize(width, height);
  update();
}

void PictureView::paintEvent(QPaintEvent* event) {
  if (FImage.isNull() || width() == 0 || height() == 0) return;
  QPainter painter(this);
  if (!FStretch) {
    // Unstretched, widget and image coordinates are the same, so one rectangle serves both.
    painter.drawImage(event->rect().topLeft(), FImage, event->rect());
    return;
  }
  // Map the exposed rectangle back to whole source pixels and draw just those, scaled.
  const double scaleX = double(width()) / FImage.width();
  const double scaleY = double(height()) / FImage.height();
  const QRect exposed = event->rect();
  // Rounded outwards to cover partly exposed pixels. At scale 8, exposed columns 20 to 35 give sx0
  // = 2 and sx1 = 5.
  const int sx0 = std::max(0, int(std::floor(exposed.left() / scaleX)));
  const int sy0 = std::max(0, int(std::floor(exposed.top() / scaleY)));
  const int sx1 = std::min(FImage.width(), int(std::ceil((exposed.right() + 1) / scaleX)));
  const int sy1 = std::min(FImage.height(), int(std::ceil((exposed.bottom() + 1) / scaleY)));
  if (sx1 <= sx0 || sy1 <= sy0) return;
  // The target spans whole source pixels, here 16 to 40, so partial repaints line up with what is
  // already drawn.
  const QRectF target(sx0 * scaleX, sy0 * scaleY, (sx1 - sx0) * scaleX, (sy1 - sy0) * scaleY);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(target, FImage, QRectF(sx0, sy0, sx1 - sx0, sy1 - sy0));
}

}  // namespace vorl
