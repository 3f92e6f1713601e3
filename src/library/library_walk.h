#pragma once

#include "library/library_index.h"
#include "platform/file_stream.h"
#include "platform/progress.h"
#include "platform/status.h"

namespace vorl {

// Walks the records of a library from its first record (the layout's header size) to the end of
// the file and fills the index: offset, width, height and placement of every record, LastIndex.
// A record cut short by the end of the file still counts; its unread head fields stay 0. Only the
// 8-byte heads are read (through a block buffer, so small records cost no extra system calls and
// large ones are stepped over). progress->Pump() runs after every 100th record. Slots past the
// last record are emptied, so the index needs no clearing before a walk.
// Fails (LastIndex then covers what was found) when the file cannot be read.
Status WalkLibrary(const FileStream& library, int libraryType, LibraryIndex& index,
                   Progress* progress = nullptr);

}  // namespace vorl
