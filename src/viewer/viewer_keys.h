#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QKeyEvent;
class QWidget;

namespace vorl {

// Makes keys of one window work wherever its focus is, except in a text field, which keeps its own
// keys. For every key pressed in the window (held keys repeat), it asks the window whether the key
// is one of its commands; a key the window takes runs at once, once per press, and nothing else
// sees it: neither the focused control nor the access keys of the window's other controls and menu
// titles (so an access key that two of them share does one thing on its first press).
// While the window is held (a run works on the library), every key pressed in it is kept, and
// run in order once the hold ends: a key pressed during an undo is not lost.
class ViewerKeys : public QObject {
 public:
  // take(event, perform): whether the key is a command that can run now; with perform, runs it.
  using Taker = std::function<bool(const QKeyEvent& event, bool perform)>;

  ViewerKeys(QWidget* window, Taker take);

  void SetHolding(bool holding);
  bool Holding() const { return FHolding; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool InWindowOutsideTextFields(QObject* watched) const;
  struct HeldKey {
    int Key;
    Qt::KeyboardModifiers Modifiers;
    QString Text;
  };
  // Runs the keys kept while held: as the window's key, else as a shortcut of one of its actions,
  // else sent to the focused control.
  void ReplayHeldKeys();
  bool TriggerShortcut(const QKeyEvent& event) const;

  QWidget* FWindow;
  Taker FTake;
  bool FHolding = false;
  std::vector<HeldKey> FHeld;
};

}  // namespace vorl
