#pragma once

#include "platform/progress.h"
#include "ui/gauge.h"
#include "ui/ui_services.h"

namespace vorl {

// Feeds a long operation's progress to a gauge. Given to a session run as the shown progress it is
// called on the window's thread with each new percent; given to an operation that runs on the
// window's own thread (a dialog used on its own), its pumps run the window's throttled message
// processing.
class GaugeProgress : public Progress {
 public:
  explicit GaugeProgress(Gauge* gauge, UiServices* pumpWith = nullptr)
      : FGauge(gauge), FUi(pumpWith) {}
  GaugeProgress(Gauge* gauge, UiServices& pumpWith) : GaugeProgress(gauge, &pumpWith) {}
  void SetPercent(int percent) override {
    if (FGauge == nullptr) return;
    FGauge->SetWorking(false);
    FGauge->SetProgress(percent);
  }
  void Pump() override {
    if (FUi != nullptr) FUi->ProcessMessages();
  }

 private:
  Gauge* FGauge;
  UiServices* FUi;
};

}  // namespace vorl
