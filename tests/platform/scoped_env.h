#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace vorl::test {

// Sets (or unsets, with nullptr) an environment variable for the life of the object and puts the
// old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : FName(name) {
    if (const char* old = std::getenv(name); old != nullptr) FOld = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (FOld) {
      ::setenv(FName.c_str(), FOld->c_str(), 1);
    } else {
      ::unsetenv(FName.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string FName;
  std::optional<std::string> FOld;
};

}  // namespace vorl::test
