#include "viewer/viewer_keys.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace vorl {

namespace {

bool IsTextField(const QWidget* widget) {
  if (widget == nullptr) return false;
  if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
  return qobject_cast<const QLineEdit*>(widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
         qobject_cast<const QTextEdit*>(widget) != nullptr ||
         qobject_cast<const QPlainTextEdit*>(widget) != nullptr;
}

}  // namespace

ViewerKeys::ViewerKeys(QWidget* window, Taker take)
    : QObject(window), FWindow(window), FTake(std::move(take)) {
  QApplication::instance()->installEventFilter(this);
}

bool ViewerKeys::InWindowOutsideTextFields(QObject* watched) const {
  // Key events go to the focused widget, or to the window itself when nothing has the focus.
  if (!watched->isWidgetType()) return false;
  const auto* widget = static_cast<const QWidget*>(watched);
  return widget->window() == FWindow && !IsTextField(QApplication::focusWidget());
}

void ViewerKeys::SetHolding(bool holding) {
  FHolding = holding;
  // Queued: the command whose run ended finishes its own steps before a kept key runs.
  if (!holding && !FHeld.empty()) QTimer::singleShot(0, this, &ViewerKeys::ReplayHeldKeys);
}

void ViewerKeys::ReplayHeldKeys() {
  while (!FHolding && !FHeld.empty()) {
    const HeldKey held = FHeld.front();
    FHeld.erase(FHeld.begin());
    QKeyEvent press(QEvent::KeyPress, held.Key, held.Modifiers, held.Text);
    if (FTake(press, true) || TriggerShortcut(press)) continue;
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr || target->window() != FWindow) target = FWindow;
    QCoreApplication::sendEvent(target, &press);
  }
}

bool ViewerKeys::TriggerShortcut(const QKeyEvent& event) const {
  const QKeySequence pressed(event.keyCombination());
  for (QAction* action : FWindow->findChildren<QAction*>()) {
    if (!action->isEnabled() || !action->shortcuts().contains(pressed)) continue;
    action->trigger();
    return true;
  }
  return false;
}

bool ViewerKeys::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) ||
      !InWindowOutsideTextFields(watched)) {
    return false;
  }
  const auto& key = *static_cast<QKeyEvent*>(event);
  if (FHolding) {
    // Claimed as an override so no shortcut runs now; kept when it arrives as a press.
    if (type == QEvent::KeyPress) FHeld.push_back({key.key(), key.modifiers(), key.text()});
    event->accept();
    return true;
  }
  // Claiming the override keeps the key from the shortcut map (access keys, whose buttons would
  // run an animated click that swallows the presses after it); it then arrives as a key press.
  if (!FTake(key, type == QEvent::KeyPress)) return false;
  event->accept();
  return true;
}

}  // namespace vorl
