/*
 * Turns byte counts into percentages for the sink and pumps it between steps, on the first advance
 * and then by elapsed time.
 */
#include "journal/action_progress.h"

#include <algorithm>

namespace vorl {

void ActionProgress::Advance(int64_t bytes) {
  if (FSink == nullptr) return;
  FDone += std::max<int64_t>(0, bytes);
  const int percent =
      FTotal > 0 ? static_cast<int>(std::min<int64_t>(99, FDone * 100 / FTotal)) : 0;
  // FShown starts at -1, so even 0 is reported once; a later Plan cannot make the figure fall.
  if (percent > FShown) {
    FShown = percent;
    FSink->SetPercent(percent);
  }
  const Clock::time_point now = Clock::now();
  if (!FPumped || now - FLastPump >= kPumpEvery) {
    FSink->Pump();
    FPumped = true;
    FLastPump = now;
  }
}

void ActionProgress::Finish() {
  if (FSink == nullptr) return;
  if (FShown < 100) {
    FShown = 100;
    FSink->SetPercent(100);
  }
  FSink->Pump();
}

}  // namespace vorl
