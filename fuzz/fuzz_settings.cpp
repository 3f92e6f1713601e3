// Parses arbitrary bytes as a settings file, writes what was understood and parses that again: the
// second reading must give the same names with the same values of the same types.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "fuzz_check.h"
#include "platform/settings_store.h"

namespace {

bool SameValue(const vorl::SettingsValue& a, const vorl::SettingsValue& b) {
  if (a.Type != b.Type) return false;
  switch (a.Type) {
    case vorl::SettingsType::Binary:
      return a.Binary == b.Binary;
    case vorl::SettingsType::Int32:
      return a.Integer == b.Integer;
    case vorl::SettingsType::String:
      return a.Text == b.Text;
  }
  return false;
}

bool SameValues(const std::map<std::string, vorl::SettingsValue>& a,
                const std::map<std::string, vorl::SettingsValue>& b) {
  if (a.size() != b.size()) return false;
  for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right) {
    if (left->first != right->first || !SameValue(left->second, right->second)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto first = vorl::SettingsKey::Parse(text);
  const std::string written = vorl::SettingsKey::Format(first);
  const auto second = vorl::SettingsKey::Parse(written);
  VORL_FUZZ_CHECK(SameValues(first, second));
  return 0;
}
