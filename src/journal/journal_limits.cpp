/*
 * Turns two settings values into the journal's limits, each checked on its own, so a bad one
 * leaves the other in force.
 */
#include "journal/journal_limits.h"

#include "platform/paths.h"

namespace vorl {

JournalLimits ReadJournalLimits(const SettingsKey& key) {
  JournalLimits limits;
  const SettingsValue* edits = key.Find(kUndoEditsValue);
  if (edits != nullptr && edits->Type == SettingsType::Int32 && edits->Integer > 0) {
    limits.MaxEdits = edits->Integer;
  }
  const SettingsValue* megabytes = key.Find(kUndoMegabytesValue);
  if (megabytes != nullptr && megabytes->Type == SettingsType::Int32 && megabytes->Integer > 0) {
    // Shifted as 64 bits: 2,048 MB makes 2,147,483,648 bytes, one more than a signed 32-bit
    // integer can hold.
    limits.MaxBytes = int64_t{megabytes->Integer} << 20;
  }
  return limits;
}

JournalLimits ReadJournalLimits(const std::string& keyName) {
  const std::string file = SettingsKey::FileForKey(keyName);
  SettingsKey key;
  if (!FileExists(file) || !key.OpenFile(file)) return {};
  return ReadJournalLimits(key);
}

}  // namespace vorl
