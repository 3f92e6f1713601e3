#pragma once

#include "platform/progress.h"
#include "ui/gauge.h"
#include "ui/ui_services.h"

namespace vorl {

// Feeds a long core operation's progress to a gauge, and its pumps to the window's (throttled)
// message processing.
class GaugeProgress : public Progress {
 public:
  GaugeProgress(Gauge* gauge, UiServices& ui) : FGauge(gauge), FUi(ui) {}
  void SetPercent(int percent) override {
    if (FGauge != nullptr) FGauge->SetProgress(percent);
  }
  void Pump() override { FUi.ProcessMessages(); }

 private:
  Gauge* FGauge;
  UiServices& FUi;
};

}  // namespace vorl
