#pragma once

namespace vorl {

// How a long operation reports: a percentage for a gauge, and a chance for the caller to keep its
// window alive. The window feeds a gauge and message processing, the command line a terminal line,
// tests a recording stub. Both do nothing by default.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void SetPercent(int /*percent*/) {}
  virtual void Pump() {}
};

}  // namespace vorl
