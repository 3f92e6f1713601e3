#pragma once

// Writing export trees and source libraries for the build tests and the command-line tests.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "exchange/file_naming.h"
#include "platform/bitmap8.h"
#include "platform/bmp_codec.h"
#include "platform/paths.h"
#include "support/test_library.h"
#include "support/test_pictures.h"

namespace vorl::test {

inline std::string TreeBitmapPath(const std::string& base, int folder, int32_t number) {
  return base + "/" + std::to_string(folder) + "/" + FormatFileName(number) + ".bmp";
}

inline Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Writes image `number` into folder `folder` of the tree at base: its bitmap (an empty file for an
// empty record) and, when given, the bytes of its placement file.
inline void WriteTreeImage(const std::string& base, int folder, int32_t number,
                           const TestRecord& record,
                           const std::optional<std::string>& placement = std::nullopt) {
  const std::string folderPath = base + "/" + std::to_string(folder);
  if (!CreateFolders(folderPath + "/Placements")) {
    throw std::runtime_error("cannot create " + folderPath);
  }
  if (!SaveBmpFile(TreeBitmapPath(base, folder, number), PictureOf(record))) {
    throw std::runtime_error("cannot write a bitmap in " + folderPath);
  }
  if (placement) {
    WriteFileBytes(folderPath + "/Placements/" + FormatFileName(number) + ".txt",
                   TextBytes(*placement));
  }
}

// A source library and its index (one record each) of the given type; returns the library path.
inline std::string WriteSourceFiles(const TempDir& dir, int type) {
  WriteFileBytes(dir.File("source.wil"), LibraryBytes(type, {PatternRecord(2, 2)}));
  WriteFileBytes(dir.File("source.wix"), IndexBytes(type, {PatternRecord(2, 2)}));
  return dir.File("source.wil");
}

}  // namespace vorl::test
