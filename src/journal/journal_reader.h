#pragma once

// Reading a library's journal folder: its entries listed oldest first, each read as far as a
// listing needs (entry_reader.h), the state each is in as the rules of entry_states.h take it.
// Reading creates, removes and changes nothing, and takes only a shared lock on an entry while it
// reads it: an entry another program is writing is listed as in use.

#include <cstdint>
#include <string>
#include <vector>

#include "journal/journal_entry.h"
#include "platform/status.h"

namespace vorl {

struct History {
  std::vector<JournalEntry> Entries;  // oldest first
  uint64_t LastNumber = 0;            // the highest number in the folder, damaged entries included
};

// Reads the folder `folder` of the journal of the library of identity `key`; no folder is an empty
// history. `boot`: the boot this program runs in (an entry left unsettled in another was cut
// short). `earlier`: entries read before, whose parse is kept while their file is unchanged.
Status ReadHistory(const std::string& folder, const std::string& key, const std::string& boot,
                   std::vector<JournalEntry> earlier, History& history);

// Reads every record of an entry ReadHistory listed (once; then Parsed). `newest`: no entry of the
// folder is newer (an older unfinished entry is damage). An entry whose file cannot be opened is
// left damaged, and the failure returned.
Status ParseListed(JournalEntry& entry, bool newest, const std::string& boot);

}  // namespace vorl
