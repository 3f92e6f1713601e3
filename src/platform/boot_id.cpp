#include "platform/boot_id.h"

#include <fstream>

namespace vorl {

std::string BootId() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  if (!in || !std::getline(in, id) || id.size() < 16 || id.size() > 64) return {};
  return id;
}

}  // namespace vorl
