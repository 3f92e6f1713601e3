#pragma once

// The limit over the whole state folder: the journals of every library together keep at most so
// many bytes, kept bytes of undone edits included, and the journals of libraries that are gone
// are removed.

#include <cstdint>
#include <functional>
#include <string>

namespace vorl {

struct StateScope {
  std::string Journals;  // the folder of every library's journal
  std::string Key;       // of the library held: its journal is the folder of that name
  std::string Boot;      // this program's: an entry left unsettled in it is never dropped here
  int64_t MaxBytes = 0;
};

// Keeps the state folder within scope.MaxBytes, `added` bytes having been added to the held
// library's journal since it was last counted. Over the limit, it drops first the entries of
// journals whose library cannot be found, oldest first; then the held library's own oldest edits
// through `dropOldest` (which drops one, never the newest, and gives the room it took; false when
// none can go); then the oldest edits of other libraries, each while that library is held.
void KeepStateWithinLimit(const StateScope& scope, int64_t added,
                          const std::function<bool(int64_t& room)>& dropOldest);

}  // namespace vorl
