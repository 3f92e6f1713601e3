#include "platform/boot_id.h"

#include <fstream>

namespace vorl {

std::string BootId() {
  // Read once: a running program never sees another boot.
  static const std::string id = [] {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string line;
    if (!in || !std::getline(in, line) || line.size() < 16 || line.size() > 64)
      return std::string();
    return line;
  }();
  return id;
}

}  // namespace vorl
