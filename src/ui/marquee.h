#pragma once

#include <QBasicTimer>
#include <QString>
#include <QWidget>

namespace vorl {

// A line of text that scrolls from right to left as an endless band, one step every few
// milliseconds, centred vertically; control characters show as blanks.
class Marquee : public QWidget {
  Q_OBJECT

 public:
  explicit Marquee(QWidget* parent = nullptr);

  void SetText(const QString& text);
  const QString& Text() const { return FText; }
  void SetScrolling(int stepPixels, int delayMs);
  int Offset() const { return FOffset; }
  // Advances the band by one step (what the timer does).
  void Step();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QString FText;
  int FOffset = 0;  // how far the band has moved left of the right edge
  int FStep = 1;
  int FDelay = 50;
  QBasicTimer FTimer;
};

}  // namespace vorl
