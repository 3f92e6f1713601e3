#pragma once

#include <QObject>
#include <atomic>
#include <functional>

#include "platform/progress.h"

namespace vorl {

// Runs one long piece of work at a time on a thread of its own while the window's thread goes on
// drawing and taking input. Run() returns when the work has ended, so a command reads as one
// sequence; meanwhile the caller's thread runs its event loop. The work reports through a Progress
// whose percent and stop flag are atomics: a changed percent reaches the shown progress (a gauge)
// on the caller's thread through a queued call, and a stop asked for there (the window closed
// during Export Range) is seen by the work at its next safe point.
class SessionRunner : public QObject {
  Q_OBJECT

 public:
  using Work = std::function<void(Progress& progress)>;

  bool IsBusy() const { return FBusy; }
  // Runs work to its end, showing its percent on shown (may be null). Refused (false, nothing
  // run) while another run is going on: two runs never touch the library at once.
  [[nodiscard]] bool Run(const Work& work, Progress* shown);
  // Asks the running work to stop at its next safe point; nothing when idle.
  void RequestStop();
  bool StopRequested() const { return FStop.load(); }

 signals:
  void BusyChanged(bool busy);
  // The running work reached one of its safe points (a Pump: every so many records or images).
  // Sent only while someone listens; the work waits until the listeners, which run on the
  // runner's thread, have returned. For watching a run step by step (tests).
  void SafePoint();

 protected:
  // Counts the listeners of SafePoint, so that a run without any does not stop at its safe points.
  void connectNotify(const QMetaMethod& signal) override;
  void disconnectNotify(const QMetaMethod& signal) override;

 private:
  friend class RunProgress;
  bool FBusy = false;
  std::atomic<int> FSafePointListeners{0};
  std::atomic<bool> FStop{false};
};

}  // namespace vorl
