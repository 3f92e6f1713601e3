/*
 * Turns attempts to close a busy dialog into a request remembered in FBusy, and lets other closes
 * through.
 */
#include "ui/busy.h"

#include <QCloseEvent>

namespace vorl {

void GuardedDialog::done(int result) {
  if (FBusy.IsBusy()) {
    FBusy.RequestClose();
    return;
  }
  QDialog::done(result);
}

void GuardedDialog::closeEvent(QCloseEvent* event) {
  if (FBusy.IsBusy()) {
    FBusy.RequestClose();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace vorl
