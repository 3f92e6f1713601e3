#include "ui/marquee.h"

#include <QPainter>
#include <QTimerEvent>

namespace vorl {

Marquee::Marquee(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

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
  FOffset += FStep;
  // The band is endless: once a whole copy of the text has passed, the next copy is where the
  // first was, so the offset can wrap without a visible jump.
  const int bandWidth = fontMetrics().horizontalAdvance(FText);
  if (bandWidth > 0 && FOffset >= width() + bandWidth) FOffset -= bandWidth;
  update();
}

void Marquee::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  painter.setPen(palette().color(QPalette::WindowText));
  painter.setFont(font());
  const QRect inner = rect().adjusted(1, 1, -1, -1);
  painter.setClipRect(inner);
  const int bandWidth = fontMetrics().horizontalAdvance(FText);
  const int y =
      inner.top() + (inner.height() - fontMetrics().height()) / 2 + fontMetrics().ascent();
  // The text enters at the right edge; copies follow one another with no gap of their own.
  for (int x = inner.right() + 1 - FOffset; bandWidth > 0 && x <= inner.right(); x += bandWidth) {
    if (x + bandWidth >= inner.left()) painter.drawText(x, y, FText);
  }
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
