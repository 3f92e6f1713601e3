#include <cstring>

#include "platform/png_reader.h"

namespace vorl {

// What every build knows of PNG files without a codec: the signature that tells one from a BMP,
// and how a failure to read one names the file.

bool HasPngSignature(const uint8_t* data, size_t size) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

Status NamePngFailure(Status failure, const std::string& path) {
  if (failure || failure.Message().rfind(kInvalidPngText, 0) != 0) return failure;
  // A message box or a terminal shows the text without the command around it: name the file.
  std::string text = failure.Message();
  text.insert(std::strlen(kInvalidPngText), ": " + path);
  return Status(failure.Code(), text);
}

}  // namespace vorl
