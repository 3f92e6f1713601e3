#pragma once

#include <string>

#include "journal/journal.h"

namespace vorl {

// Parses one entry's file; false when it holds not even a whole first record.
bool ParseEntry(const std::string& path, JournalEntry& entry);

}  // namespace vorl
