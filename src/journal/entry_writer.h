#pragma once

// Writing to an entry's file once its edit is recorded: the mark of each step the rules of
// entry_states.h allow, and setting a damaged entry aside.

#include <string>

#include "journal/entry_states.h"
#include "journal/journal_entry.h"
#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl {

// Opens an entry's file for writing (an undo, redo or mark), never through a symbolic link. A
// reader's shared lock is held only while it reads, so the open waits a little for it.
Status OpenEntryForWriting(const std::string& path, FileStream& file);

// Takes `step` (allowed, not dropping the entry): its mark, when it calls for one, is appended at
// the entry's end through `file` (open for writing) and flushed, and the entry takes its state.
// `boot`: the boot its writes were made in, written when the step leaves it unsettled.
Status TakeStep(FileStream& file, JournalEntry& entry, const EntryStep& step,
                const std::string& boot);
// The same, opening the entry's file; a torn record after the entry's end (of a step cut short)
// is cut off first.
Status TakeStep(JournalEntry& entry, const EntryStep& step, const std::string& boot);

// The refusal of a step the rules do not allow (a fault of the program, never of the files).
Status StepRefused(const JournalEntry& entry, EntryEvent event);

// Marks the entry damaged (with `why`, unless it is already) and renames its file
// NNN.edit.damaged beside the others: it is listed as damaged, never applied, never deleted by a
// reader. Returns `why`.
Status SetAside(JournalEntry& entry, Status why);

}  // namespace vorl
