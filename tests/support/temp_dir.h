#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorl::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return FPath; }
  std::string File(const std::string& name) const { return FPath + "/" + name; }

 private:
  std::string FPath;
};

using Bytes = std::vector<uint8_t>;

void WriteFileBytes(const std::string& path, const Bytes& bytes);
Bytes ReadFileBytes(const std::string& path);   // empty when missing
std::string ReadText(const std::string& path);  // a file's bytes as text; empty when missing
bool PathExists(const std::string& path);
// The names in a folder (not . and ..), sorted; empty when it cannot be read.
std::vector<std::string> FolderNames(const std::string& folder);

}  // namespace vorl::test
