#pragma once

#include <vector>

#include "platform/progress.h"

namespace vorl::test {

// Records what a long operation reported: every percentage, and how often it pumped.
struct RecordingProgress : Progress {
  std::vector<int> Percents;
  int Pumps = 0;
  void SetPercent(int percent) override { Percents.push_back(percent); }
  void Pump() override { ++Pumps; }
};

}  // namespace vorl::test
