#pragma once

// Runs the vorl-wil built with the tests (its path comes from the test target's VORL_WIL_PATH).

#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"

namespace vorl::test {

inline RunResult RunWil(const TempDir& dir, std::vector<std::string> args) {
  return RunProgram(dir, VORL_WIL_PATH, std::move(args));
}

}  // namespace vorl::test
