/*
 * Paints a progress bar with its percentage, or a moving block while the amount of work is
 * unknown. The setters store state and schedule a repaint, and paintEvent() draws from that state
 * alone. A timer advances FStep while working.
 */
#include "ui/gauge.h"

#include <QPainter>
#include <algorithm>
#include <utility>

namespace vorl {

Gauge::Gauge(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), FOrientation(orientation) {}

void Gauge::SetProgress(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (percent == FProgress) return;
  FProgress = percent;
  update();
}

void Gauge::SetWorking(bool working) {
  // A repeated call with the same value must not set the block back to its start.
  if (working == FWorking) return;
  FWorking = working;
  // FWorking starts false, so the first call to get here is one that turns working on; the later
  // stop therefore finds a timer.
  if (FTimer == nullptr) {
    FTimer = new QTimer(this);
    FTimer->setInterval(50);
    connect(FTimer, &QTimer::timeout, this, [this] {
      ++FStep;
      update();
    });
  }
  if (working) {
    FStep = 0;
    FTimer->start();
  } else {
    FTimer->stop();
  }
  update();
}

void Gauge::SetColours(QColor fore, QColor back) {
  FFore = fore;
  FBack = back;
  update();
}

void Gauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = rect().adjusted(1, 1, -1, -1);
  painter.fillRect(rect(), FBack);
  painter.setPen(Qt::gray);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  if (FWorking) {
    // A block a quarter of the length, going from one end to the other and back.
    const bool vertical = FOrientation == Qt::Vertical;
    const int length = vertical ? area.height() : area.width();
    const int block = std::max(1, length / 4);
    const int span = std::max(1, length - block);
    // Length 100 gives block 25 and span 75, so phase cycles below 150 in steps of 4. Phase 100 is
    // on the way back, at 50.
    const int phase = (FStep * 4) % (2 * span);
    const int at = phase < span ? phase : 2 * span - phase;
    painter.fillRect(vertical
                         ? QRect(area.left(), area.bottom() - at - block + 1, area.width(), block)
                         : QRect(area.left() + at, area.top(), block, area.height()),
                     FFore);
    return;
  }
  QRect bar = area;
  QRect rest = area;
  if (FOrientation == Qt::Vertical) {
    const int filled = area.height() * FProgress / 100;
    // QRect's bottom is inclusive, hence the + 1: 50 filled rows start at bottom - 49. At 0 per
    // cent the bar is empty, at 100 the rest is.
    bar.setTop(area.bottom() - filled + 1);
    rest.setBottom(bar.top() - 1);
  } else {
    bar.setWidth(area.width() * FProgress / 100);
    rest.setLeft(bar.right() + 1);
  }
  painter.fillRect(bar, FFore);
  // The percentage stands over both parts: over each part it is drawn in a colour that stands out
  // from that part's colour.
  const QString text = QString::number(FProgress) + "%";
  for (const auto& [part, colour] : {std::pair{bar, FFore}, std::pair{rest, FBack}}) {
    if (part.isEmpty()) continue;
    painter.setClipRect(part);
    painter.setPen(ContrastingText(colour));
    painter.drawText(rect(), Qt::AlignCenter, text);
  }
}

QColor ContrastingText(QColor background) {
  // qGray() weighs the channels to 0..255; pure blue gives 39, hence white text.
  return qGray(background.rgb()) > 127 ? QColor(Qt::black) : QColor(Qt::white);
}

}  // namespace vorl
