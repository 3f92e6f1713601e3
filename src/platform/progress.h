#pragma once

namespace vorl {

// How a long operation reports: a percentage for a gauge, and a chance for the caller to keep its
// window alive. The window feeds a gauge and message processing, the command line a terminal line,
// tests a recording stub. Both do nothing by default. An operation that can stop at a safe point
// (Export Range, between two images) asks StopRequested() there; by default nobody asks.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void SetPercent(int /*percent*/) {}
  virtual void Pump() {}
  virtual bool StopRequested() const { return false; }
};

}  // namespace vorl
