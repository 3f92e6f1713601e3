#include "ui/marquee.h"

#include <QPainter>
#include <QTimerEvent>

namespace vorl {

Marquee::Marquee(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void Marquee::SetText(const QString& text) {
  FText = text;
  for (QChar& c : FText) {
    if (c.category() == QChar::Other_Control) c = QChar(' ');
  }
  FOffset = 0;
  update();
}

void Marquee::SetScrolling(int stepPixels, int delayMs) {
  FStep = stepPixels;
  FDelay = delayMs;
  if (FTimer.isActive()) FTimer.start(FDelay, this);
}

void Marquee::Step() {
  const int bandWidth = fontMetrics().horizontalAdvance(FText);
  FOffset += FStep;
  // The text enters at the right edge and, once wholly past the left edge, starts again.
  if (bandWidth > 0 && FOffset >= bandWidth + width()) FOffset = 0;
  update();
}

void Marquee::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  painter.setPen(palette().color(QPalette::WindowText));
  painter.setFont(font());
  const QRect inner = rect().adjusted(1, 1, -1, -1);
  painter.setClipRect(inner);
  const int x = inner.right() - FOffset;
  const int textHeight = fontMetrics().height();
  const int y = inner.top() + (inner.height() - textHeight) / 2 + fontMetrics().ascent();
  painter.drawText(x, y, FText);
  painter.setClipping(false);
  painter.setPen(Qt::darkGray);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void Marquee::timerEvent(QTimerEvent* event) {
  if (event->timerId() == FTimer.timerId()) Step();
}

void Marquee::showEvent(QShowEvent*) { FTimer.start(FDelay, this); }
void Marquee::hideEvent(QHideEvent*) { FTimer.stop(); }

}  // namespace vorl
