#pragma once

#include <string>
#include <vector>

#include "platform/progress.h"

namespace vorl::test {

// Records what a long operation reported: every percentage, how often it pumped, and both in
// order ("<n>%" for a percentage, "pump" for Pump()).
struct RecordingProgress : Progress {
  std::vector<int> Percents;
  int Pumps = 0;
  std::vector<std::string> Events;
  void SetPercent(int percent) override {
    Percents.push_back(percent);
    Events.push_back(std::to_string(percent) + "%");
  }
  void Pump() override {
    ++Pumps;
    Events.push_back("pump");
  }
};

}  // namespace vorl::test
