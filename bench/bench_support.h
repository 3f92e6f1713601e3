#pragma once

// What every benchmark needs: a scratch folder that is removed on every way out, a fatal stop,
// and the median of repeated timings.

#include <errno.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vorl::bench {

using Clock = std::chrono::steady_clock;

inline std::string& ScratchPath() {
  static std::string path;
  return path;
}

inline void RemoveScratch() {
  if (ScratchPath().empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(ScratchPath(), ignored);
  ScratchPath().clear();
}

[[noreturn]] inline void Die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  RemoveScratch();
  std::exit(1);
}

// A scratch folder under $TMPDIR (or /tmp), removed with its files at the end (also by Die).
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vorl-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) Die("cannot create a folder in the temporary folder");
    ScratchPath() = pattern;
  }
  ~ScratchFolder() { RemoveScratch(); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string File(const std::string& name) const { return ScratchPath() + "/" + name; }
};

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
inline double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace vorl::bench
