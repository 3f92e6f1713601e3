#pragma once

#include <cstdint>
#include <string>

#include "platform/change_log.h"
#include "platform/file_stream.h"
#include "platform/progress.h"
#include "platform/status.h"

namespace vorl {

// The error box shown when the library chosen for merging cannot be opened (missing, no access, or
// locked: the library open in the window is locked by the window itself).
inline constexpr const char* kCannotOpenSelectedText = "Error, cannot open the selected .wil file!";
// The refusal when the library chosen for merging is the open library itself.
inline constexpr const char* kMergeIntoItselfText =
    "The selected library is the open library itself; a library cannot be merged into itself.";

enum class MergeOutcome {
  Merged,        // appended (or nothing to append); Message tells what was done
  CannotOpen,    // the chosen file cannot be opened: kCannotOpenSelectedText in an error box
  TypeMismatch,  // the chosen library is of the other type: a refusal, nothing written
  Refused,       // the files could not take the records (size limits, a mismatched index, ...)
  Failed,        // a read or write failed; both files were put back as they were
};

struct MergeResult {
  MergeOutcome Outcome = MergeOutcome::Failed;
  std::string Message;  // the text to show
  Status Failure;       // Ok for Merged; otherwise the code and the same text
  int64_t RecordsAppended = 0;
  int64_t TotalRecords = 0;  // records of the open library afterwards (before, when not merged)
  bool IndexUpdated = false;
  std::string IndexPath;  // the index file looked for beside the open library
};

// The checks a merge makes of the chosen file before anything else: that it can be opened and read,
// that it is of the open library's type, and that neither it nor the open library (at
// openLibraryPath) is the open library's index file (CheckIndexIsNotTheLibrary). Outcome Merged
// when it passes (nothing is merged here); otherwise CannotOpen, Failed, TypeMismatch or Refused
// with the text to show. The window checks this before it asks for confirmation; MergeLibrary
// checks it again.
MergeResult CheckMergeSource(const std::string& openLibraryPath, const std::string& otherPath,
                             int openType);

// Appends the records of the library at otherPath to the library open in openLibrary (a stream
// opened for reading and writing, of type openType, whose file is openLibraryPath).
//
// The chosen file is opened for reading only, and only read. It must be of the same type (byte 0).
// Its records, from its first record to its end, are copied exactly as stored to the end of the
// open library file, in 1 MiB blocks (progress percent and Pump once per block). The total record
// count (the open library's records, found by walking it, plus the appended ones) is written at
// offset 44 of the library file.
//
// The index file beside the open library is IndexPathOf(openLibraryPath) (the last three
// characters "wil" → "wix", found whatever the case of its extension). When it exists it is opened
// exclusively for the merge, must hold exactly one entry per record of the open library (else the
// merge is refused), and gets one entry per appended record (its new offset) and the same total at
// offset 44. Without it only the library is changed.
//
// Refused before anything is written: a library named as its own index file, or a chosen file that
// is the open library's index (see CheckMergeSource); an open library that is shorter than its
// header or ends inside its last record (an append would misplace every new record), a chosen
// library that ends inside its last record (the open library would then end inside one), a total
// that does not fit a signed 32-bit count, and a new offset beyond 4 GiB − 1 when an index is to be
// updated.
//
// All or nothing: when any write fails, both files are truncated to their former lengths and
// their former count bytes are written back; the failure names its file. openLibrary stays open
// and valid on every way out; the caller re-walks it afterwards.
//
// With a change log, both files' former lengths and count bytes are noted and flushed before
// either file is written.
[[nodiscard]] MergeResult MergeLibrary(FileStream& openLibrary, int openType,
                                       const std::string& openLibraryPath,
                                       const std::string& otherPath, Progress* progress = nullptr,
                                       ChangeLog* log = nullptr);

}  // namespace vorl
