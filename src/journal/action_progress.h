#pragma once

#include <chrono>
#include <cstdint>

#include "platform/progress.h"

namespace vorl {

// How far an undo, redo or restore has come: the bytes it has read, checked and written over all
// it will, as a percentage that only rises and reaches 100 when the action succeeded (Finish), and
// a Pump every ~25 ms between chunks of work so that a window stays alive. An undo is never stopped half
// way: StopRequested is not asked. Without a sink it does nothing.
class ActionProgress {
 public:
  explicit ActionProgress(Progress* sink) : FSink(sink) {}

  // Adds bytes the action will go through (a pass it is about to make).
  void Plan(int64_t bytes) { FTotal += bytes; }
  // Bytes gone through. Below 100 until Finish, however many more than planned.
  void Advance(int64_t bytes);
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kPumpEvery{25};

  Progress* FSink;
  int64_t FTotal = 0;
  int64_t FDone = 0;
  int FShown = -1;
  bool FPumped = false;
  Clock::time_point FLastPump;
};

}  // namespace vorl
