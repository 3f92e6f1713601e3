#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/status.h"

namespace vorl {

enum class SettingsType { Binary, Int32, String };

struct SettingsValue {
  SettingsType Type = SettingsType::String;
  std::vector<uint8_t> Binary;
  int32_t Integer = 0;
  std::string Text;
};

// A per-user key of typed values, kept in one file under the user's configuration folder; the
// file's path mirrors the key ("\Software\Maker\Program" → <config>/Software/Maker/Program.conf).
// Values keep their type, so a reader can tell a binary value from an integer of the same name.
// The file is written whole to a temporary file and renamed over the old one, so a crash or a full
// disk never leaves a half-written settings file. Unreadable lines are ignored on reading.
class SettingsKey {
 public:
  // Opens the key, creating it (its folder and an empty file) when it does not exist.
  Status Open(const std::string& key);
  // Opens a key kept at an explicit file path (tests, and the key path above resolved by callers).
  Status OpenFile(const std::string& filePath);
  // Writes the key's values back when anything was changed.
  Status Close();

  static std::string FileForKey(const std::string& key);

  const SettingsValue* Find(const std::string& name) const;
  void SetBinary(const std::string& name, const std::vector<uint8_t>& bytes);
  void SetInt32(const std::string& name, int32_t value);
  void SetString(const std::string& name, const std::string& text);

  // Parsing and writing of the file's text, exposed for tests and fuzzing.
  static std::map<std::string, SettingsValue> Parse(const std::string& text);
  static std::string Format(const std::map<std::string, SettingsValue>& values);

 private:
  // Stores a value and marks the key changed, unless the same value of the same type is there.
  void Store(const std::string& name, SettingsValue value);

  std::string FFilePath;
  std::map<std::string, SettingsValue> FValues;
  bool FChanged = false;
};

}  // namespace vorl
