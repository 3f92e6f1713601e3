// The gauge's percentage over both of its parts, and the desktop's Yes/No question.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "ui/gauge.h"
#include "ui/qt_ui_services.h"

namespace vorl {
namespace {

// The largest grey-level difference between a pixel of part and the part's own colour.
int StrongestContrast(const QImage& image, QRect part, QColor colour) {
  int strongest = 0;
  for (int y = part.top(); y <= part.bottom(); ++y) {
    for (int x = part.left(); x <= part.right(); ++x) {
      strongest = std::max(strongest, std::abs(qGray(image.pixel(x, y)) - qGray(colour.rgb())));
    }
  }
  return strongest;
}

TEST(GaugeTest, ThePercentageStandsOutFromTheFilledAndTheUnfilledPart) {
  Gauge gauge(Qt::Horizontal);
  gauge.resize(120, 20);
  gauge.SetColours(Qt::blue, Qt::white);
  gauge.SetProgress(50);
  const QImage image = gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const qreal scale = image.devicePixelRatio();
  // The text stands in the middle, half over the blue part, half over the white one.
  const QRect text = gauge.fontMetrics().boundingRect(gauge.rect(), Qt::AlignCenter, "50%");
  const int middle = int(60 * scale);
  const QRect pixels =
      QRectF(QPointF(text.topLeft()) * scale, QSizeF(text.size()) * scale).toRect();
  const QRect filled(pixels.left(), pixels.top() + 2, middle - pixels.left() - 2,
                     pixels.height() - 4);
  const QRect unfilled(middle + 2, pixels.top() + 2, pixels.right() - middle - 2,
                       pixels.height() - 4);
  EXPECT_GE(StrongestContrast(image, filled, Qt::blue), 100);
  EXPECT_GE(StrongestContrast(image, unfilled, Qt::white), 100);
}

TEST(QuestionTest, NoIsTheDefaultAnswer) {
  QtUiServices ui;
  bool noIsDefault = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
  });
  EXPECT_FALSE(ui.AskYesNo("Replace the file?"));  // Enter took the default
  EXPECT_TRUE(noIsDefault);
}

}  // namespace
}  // namespace vorl
