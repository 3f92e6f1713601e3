#pragma once

#include <QColor>
#include <QWidget>

namespace vorl {

// A progress gauge in whole per cent, drawn as a horizontal or vertical bar.
class Gauge : public QWidget {
  Q_OBJECT

 public:
  explicit Gauge(Qt::Orientation orientation, QWidget* parent = nullptr);

  int Progress() const { return FProgress; }
  void SetProgress(int percent);
  void SetColours(QColor fore, QColor back);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::Orientation FOrientation;
  int FProgress = 0;
  QColor FFore = Qt::blue;
  QColor FBack = Qt::black;
};

// Black or white, whichever stands out more from the background colour.
QColor ContrastingText(QColor background);

}  // namespace vorl
