#pragma once

#include <QObject>
#include <functional>

class QKeyEvent;
class QWidget;

namespace vorl {

// Makes keys of one window work wherever its focus is, except in a text field, which keeps its own
// keys. For every key pressed in the window (held keys repeat), it asks the window whether the key
// is one of its commands; a key the window takes runs at once, once per press, and nothing else
// sees it: neither the focused control nor the access keys of the window's other controls and menu
// titles (so an access key that two of them share does one thing on its first press).
class ViewerKeys : public QObject {
 public:
  // take(event, perform): whether the key is a command that can run now; with perform, runs it.
  using Taker = std::function<bool(const QKeyEvent& event, bool perform)>;

  ViewerKeys(QWidget* window, Taker take);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool InWindowOutsideTextFields(QObject* watched) const;

  QWidget* FWindow;
  Taker FTake;
};

}  // namespace vorl
