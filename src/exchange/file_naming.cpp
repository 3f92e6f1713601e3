#include "exchange/file_naming.h"

#include "platform/paths.h"

namespace vorl {

std::string FormatFileName(int32_t number) {
  std::string text = std::to_string(number);
  if (text.size() < 6) text.insert(0, 6 - text.size(), '0');
  return text;
}

std::string PlacementFolder(const std::string& bitmapPath) {
  return GetFileFolder(bitmapPath) + "Placements";
}

std::string PlacementFilePath(const std::string& bitmapPath) {
  return GetFileFolder(bitmapPath) + "Placements" + kPathSeparator + GetFileBaseName(bitmapPath) +
         ".txt";
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path += folder;
  if (path.empty() || path.back() != kPathSeparator) path += kPathSeparator;
  path += name;
  return path;
}

}  // namespace vorl
