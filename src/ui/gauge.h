#pragma once

#include <QColor>
#include <QTimer>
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
  // While working, the gauge shows a block going back and forth instead of a percent: for work
  // that cannot tell how far it is (an undo, a restore, a walk).
  void SetWorking(bool working);
  bool Working() const { return FWorking; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::Orientation FOrientation;
  int FProgress = 0;
  QColor FFore = Qt::blue;
  QColor FBack = Qt::black;
  bool FWorking = false;
  int FStep = 0;
  QTimer* FTimer = nullptr;
};

// Black or white, whichever stands out more from the background colour.
QColor ContrastingText(QColor background);

}  // namespace vorl
