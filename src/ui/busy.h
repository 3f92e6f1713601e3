#pragma once

#include <QDialog>

namespace vorl {

// Whether a window runs a long operation, and whether the user asked to close the window
// meanwhile. A long operation owns its window until it ends: every way to close the window asks
// IsBusy() first, and a close asked for meanwhile is remembered so the operation can stop at a
// safe point (or finish) and the window close afterwards.
class BusyState {
 public:
  bool IsBusy() const { return FDepth > 0; }
  // Remembers that the window was asked to close while busy.
  void RequestClose() { FCloseRequested = true; }
  bool CloseRequested() const { return FCloseRequested; }
  // Tells once whether a close was asked for, and forgets it.
  bool TakeCloseRequest() {
    const bool requested = FCloseRequested;
    FCloseRequested = false;
    return requested;
  }

  void Enter() { ++FDepth; }
  void Leave() {
    if (FDepth > 0) --FDepth;
  }

 private:
  int FDepth = 0;
  bool FCloseRequested = false;
};

// Marks a window busy for its lifetime, on every way out.
class BusyScope {
 public:
  explicit BusyScope(BusyState& state) : FState(state) { FState.Enter(); }
  ~BusyScope() { FState.Leave(); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  BusyState& FState;
};

// A dialog that cannot be closed while its long operation runs: Cancel, Escape, the close box and
// the window manager all end in done() or closeEvent(), which refuse while busy. The dialog closes
// itself when the operation has ended.
class GuardedDialog : public QDialog {
  Q_OBJECT

 public:
  explicit GuardedDialog(QWidget* parent = nullptr) : QDialog(parent) {}

  bool IsBusy() const { return FBusy.IsBusy(); }
  void done(int result) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

  BusyState FBusy;
};

}  // namespace vorl
