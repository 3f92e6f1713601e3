#pragma once

#include <ostream>
#include <string>

#include "platform/progress.h"

namespace vorl::cli {

// A progress line on the terminal: "\r<label>... N%", redrawn when the percentage changes and
// ended with a line break. Commands create it only when stderr is a terminal.
class TerminalProgress : public Progress {
 public:
  TerminalProgress(std::ostream& err, std::string label) : FErr(err), FLabel(std::move(label)) {}
  ~TerminalProgress() override {
    if (FShown >= 0) FErr << '\n' << std::flush;
  }
  void SetPercent(int percent) override {
    if (percent == FShown) return;
    FShown = percent;
    FErr << '\r' << FLabel << "... " << percent << '%' << std::flush;
  }

 private:
  std::ostream& FErr;
  std::string FLabel;
  int FShown = -1;
};

}  // namespace vorl::cli
