#pragma once

// The passes an undo, redo or restore makes over an entry and the files it changed, each on its
// own and in this order: the entry's records are read and checked (VerifyRecords), the files are
// checked to be on one side of the edit (CheckFiles), an undo keeps the bytes the edit wrote for a
// later redo (KeepWritten), and only then are the files brought to the other side (ApplySide).
// Only the last two write: KeepWritten the entry's file, ApplySide the library (and its index).

#include <cstdint>
#include <string>

#include "journal/action_progress.h"
#include "journal/journal_entry.h"
#include "journal/translated_bytes.h"
#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl {

struct PassOptions {
  // VerifyRecords: the side whose records are read (before: the replaced bytes; after: the kept
  // bytes and the translated stretches). CheckFiles: the side the files must be on now.
  // ApplySide: the side they are brought to.
  EditSide Side = EditSide::Before;
  // VerifyRecords: the translated stretches' records are left to CheckFiles, which reads them
  // anyway (once, not twice).
  bool StretchesCheckedLater = false;
  // CheckFiles: every translated stretch must be wholly on Side; else each of its units may be on
  // either side (a power cut may have left part of a rewrite unwritten).
  bool Strict = false;
  // ApplySide: the files are flushed at the end, so that a mark written after finds them on the
  // disk. Without it, what was written is left for the disk to write back in its own time.
  bool Flush = true;
  std::string Verb = "undo";  // in messages: "Cannot undo ..."
  // Told the bytes each pass goes through (planned with the *Bytes functions below).
  ActionProgress* Progress = nullptr;
};

// The library (file 0) through the caller's stream, and the name of its index now (empty: none).
struct PassFiles {
  FileStream& Library;
  std::string IndexPath;
};

// Reads the records of the pieces that bring the files to options.Side and checks each whole.
// Reads nothing else and writes nothing.
Status VerifyRecords(const JournalEntry& entry, const PassOptions& options);

struct CheckResult {
  Status Outcome;
  // The entry's records failed their checks (it is damaged), rather than the files.
  bool EntryDamaged = false;
};
// Checks that the files are as the edit left them (options.Side after) or found them: their
// lengths, the hashes of the bytes it replaced and appended, and each translated stretch unit by
// unit (whose records are read and checked here too). Writes nothing.
CheckResult CheckFiles(PassFiles files, const JournalEntry& entry, const PassOptions& options);

// Keeps in the entry's file what the edit wrote (the bytes where it replaced others, and what it
// appended), the files being as CheckFiles found them after the edit: records appended after the
// done record and flushed; entry.After and entry.Size tell them. What it keeps is hashed again and
// must be what the edit wrote; when anything fails, the entry's file is cut back to where its edit
// was done.
Status KeepWritten(PassFiles files, JournalEntry& entry, const PassOptions& options);

// Brings the files to options.Side: the replaced bytes back (newest first) for before, the kept
// bytes for after; translated stretches through their tables, unit by unit; the files cut to
// their lengths on that side.
Status ApplySide(PassFiles files, const JournalEntry& entry, const PassOptions& options);

// The bytes each pass reads, checks or writes, for the progress.
int64_t VerifyBytes(const JournalEntry& entry, const PassOptions& options);
int64_t CheckBytes(const JournalEntry& entry, EditSide side);
int64_t KeepBytes(const JournalEntry& entry);
int64_t ApplyBytes(const JournalEntry& entry, EditSide side);

}  // namespace vorl
