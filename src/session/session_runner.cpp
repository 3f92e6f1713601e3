#include "session/session_runner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaMethod>
#include <QPointer>
#include <exception>
#include <thread>

namespace vorl {

void SessionRunner::connectNotify(const QMetaMethod& signal) {
  if (signal == QMetaMethod::fromSignal(&SessionRunner::SafePoint)) ++FSafePointListeners;
}

void SessionRunner::disconnectNotify(const QMetaMethod& signal) {
  if (signal == QMetaMethod::fromSignal(&SessionRunner::SafePoint)) --FSafePointListeners;
}

// The work's side of a run: percent and stop are read and written from both threads.
class RunProgress : public Progress {
 public:
  RunProgress(SessionRunner* receiver, Progress* shown, const std::atomic<bool>& stop)
      : FReceiver(receiver), FShown(shown), FStop(stop) {}

  void SetPercent(int percent) override {
    // One queued call per new value: at most a hundred or so per run, whatever the work's pace.
    if (FShown == nullptr || FPercent.exchange(percent) == percent) return;
    QPointer<QObject> receiver(FReceiver);
    Progress* shown = FShown;
    QMetaObject::invokeMethod(
        FReceiver,
        [receiver, shown, percent] {
          if (receiver) shown->SetPercent(percent);
        },
        Qt::QueuedConnection);
  }
  bool StopRequested() const override { return FStop.load(); }
  void Pump() override {
    if (FReceiver->FSafePointListeners.load() <= 0) return;
    SessionRunner* runner = FReceiver;
    QMetaObject::invokeMethod(
        runner, [runner] { emit runner->SafePoint(); }, Qt::BlockingQueuedConnection);
  }

 private:
  SessionRunner* FReceiver;
  Progress* FShown;
  const std::atomic<bool>& FStop;
  std::atomic<int> FPercent{-1};
};

bool SessionRunner::Run(const Work& work, Progress* shown) {
  if (FBusy) return false;
  FBusy = true;
  FStop = false;
  emit BusyChanged(true);
  {
    QEventLoop loop;
    RunProgress progress(this, shown, FStop);
    std::exception_ptr failure;
    std::thread worker([&] {
      try {
        work(progress);
      } catch (...) {
        failure = std::current_exception();
      }
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    // Percents still queued reach the gauge before the command goes on.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    FBusy = false;
    emit BusyChanged(false);
    if (failure) std::rethrow_exception(failure);
  }
  return true;
}

void SessionRunner::RequestStop() {
  if (FBusy) FStop = true;
}

}  // namespace vorl
