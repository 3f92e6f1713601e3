#include "viewer/viewer_keys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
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

bool ViewerKeys::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) ||
      !InWindowOutsideTextFields(watched)) {
    return false;
  }
  const auto& key = *static_cast<QKeyEvent*>(event);
  // Claiming the override keeps the key from the shortcut map (access keys, whose buttons would
  // run an animated click that swallows the presses after it); it then arrives as a key press.
  if (!FTake(key, type == QEvent::KeyPress)) return false;
  event->accept();
  return true;
}

}  // namespace vorl
