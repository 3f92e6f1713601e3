#pragma once

// Reading an entry's file: what a listing needs (the header, the seal and the last record), and
// every record when the entry is to be applied or its state cannot be told from its end.

#include <string>

#include "journal/journal_entry.h"
#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl {

// Opens an entry's file for reading under a shared lock, never through a symbolic link. An entry
// another program writes (it holds the exclusive lock) fails with the reason "in use".
Status OpenEntry(const std::string& path, FileStream& file);

// Reads the header and the seal, and the state from the last record; sets Condition and Problem
// when the entry is not sound. True when the state is known; false when the records must be
// parsed to tell it (ParseEntry).
bool ReadEntryHead(FileStream& file, const std::string& key, JournalEntry& entry);

// Reads every record after the header (the payloads of pieces excepted: they are checked when
// applied). `newest`: no entry of the folder is newer, so the entry may be an edit a crash cut
// short; an older unfinished entry is damage.
void ParseEntry(FileStream& file, JournalEntry& entry, bool newest);

}  // namespace vorl
