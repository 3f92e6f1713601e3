#pragma once

#include <string>
#include <vector>

#include "support/run_program.h"

namespace vorl::test {

// Programs that write pictures as other editors do: Python with Pillow, and ImageMagick's convert.
// scripts/setup.sh installs them (python3-pil, imagemagick); they are found when the build is
// configured. When one was not found, running it fails with a message saying so, so that a test
// that needs it fails instead of passing without having tried.
RunResult RunPillow(const TempDir& dir, const std::string& script, std::vector<std::string> args);
RunResult RunImageMagick(const TempDir& dir, std::vector<std::string> args);

}  // namespace vorl::test
