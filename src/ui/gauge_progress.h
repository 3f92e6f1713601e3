#pragma once

#include "platform/progress.h"
#include "ui/busy.h"
#include "ui/gauge.h"
#include "ui/ui_services.h"

namespace vorl {

// Feeds a long core operation's progress to a gauge, and its pumps to the window's (throttled)
// message processing. With a busy state, a close of the window asked for meanwhile asks the
// operation to stop at its next safe point.
class GaugeProgress : public Progress {
 public:
  GaugeProgress(Gauge* gauge, UiServices& ui, const BusyState* busy = nullptr)
      : FGauge(gauge), FUi(ui), FBusy(busy) {}
  void SetPercent(int percent) override {
    if (FGauge != nullptr) FGauge->SetProgress(percent);
  }
  void Pump() override { FUi.ProcessMessages(); }
  bool StopRequested() const override { return FBusy != nullptr && FBusy->CloseRequested(); }

 private:
  Gauge* FGauge;
  UiServices& FUi;
  const BusyState* FBusy;
};

}  // namespace vorl
