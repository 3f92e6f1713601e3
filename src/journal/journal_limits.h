#pragma once

#include "journal/journal.h"
#include "platform/settings_store.h"

namespace vorl {

// The settings values that bound the history: "UndoEdits" (how many edits) and "UndoMegabytes"
// (how much journal), both 32-bit integers; a missing, mistyped or non-positive value keeps the
// default (20 edits, 1,024 MB).
inline constexpr const char* kUndoEditsValue = "UndoEdits";
inline constexpr const char* kUndoMegabytesValue = "UndoMegabytes";
// The key the window keeps its settings in; the command line reads the limits from it too.
inline constexpr const char* kProgramSettingsKey = "\\Software\\Kestrune\\VORLImageViewer";

JournalLimits ReadJournalLimits(const SettingsKey& key);

// The same from the program's settings key at `keyName`, when its file exists (nothing is created).
JournalLimits ReadJournalLimits(const std::string& keyName);

}  // namespace vorl
