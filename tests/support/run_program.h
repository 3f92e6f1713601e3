#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vorl::test {

struct RunResult {
  int ExitCode = -1;  // -1 when the program could not start or did not exit normally
  std::string Out;
  std::string Err;
};

// Runs a program (no shell) with its stdout and stderr captured in files of the temporary folder.
RunResult RunProgram(const TempDir& dir, const std::string& program, std::vector<std::string> args);

}  // namespace vorl::test
