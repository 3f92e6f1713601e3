/*
 * Runs Python with Pillow or ImageMagick's convert through RunProgram, from paths set when the
 * build is compiled; an empty path gives a failed result and starts nothing.
 */
#include "support/picture_tools.h"

#include <utility>

namespace vorl::test {

namespace {

// ExitCode keeps its default of -1, so a test that expects 0 fails and can print this reason from
// Err.
RunResult NotFound(const std::string& what) {
  RunResult result;
  result.Err = what +
               " was not found when the build was configured: run scripts/setup.sh, then "
               "configure the build again";
  return result;
}

}  // namespace

RunResult RunPillow(const TempDir& dir, const std::string& script, std::vector<std::string> args) {
  const std::string python = VORL_PILLOW_PYTHON;
  if (python.empty()) return NotFound("Python 3 with Pillow (python3-pil)");
  args.insert(args.begin(), {"-c", script});
  return RunProgram(dir, python, std::move(args));
}

RunResult RunImageMagick(const TempDir& dir, std::vector<std::string> args) {
  const std::string convert = VORL_IMAGEMAGICK_CONVERT;
  if (convert.empty()) return NotFound("ImageMagick's convert (imagemagick)");
  return RunProgram(dir, convert, std::move(args));
}

}  // namespace vorl::test
