#include "ui/gauge.h"

#include <QPainter>
#include <algorithm>

namespace vorl {

Gauge::Gauge(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), FOrientation(orientation) {}

void Gauge::SetProgress(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (percent == FProgress) return;
  FProgress = percent;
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
  QRect bar = area;
  if (FOrientation == Qt::Vertical) {
    const int filled = area.height() * FProgress / 100;
    bar.setTop(area.bottom() - filled + 1);
  } else {
    bar.setWidth(area.width() * FProgress / 100);
  }
  painter.fillRect(bar, FFore);
  painter.setPen(Qt::white);
  painter.drawText(rect(), Qt::AlignCenter, QString::number(FProgress) + "%");
}

}  // namespace vorl
