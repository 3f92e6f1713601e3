/*
 * Prints a library's type and record count, then one tab-separated line for each record, taken
 * from the index that OpenAndWalk fills. The library is opened for reading only, and its picture
 * data is not decoded here.
 */
#include <ostream>
#include <string>
#include <vector>

#include "cli.h"
#include "exchange_commands.h"
#include "library/library_file.h"
#include "library/library_index.h"
#include "library/library_walk.h"
#include "platform/file_stream.h"

namespace vorl::cli {

namespace {

// Finds the table entry by comparing function pointers, so the usage text follows the function and
// not a command name. The result is null if no entry runs RunInfo.
const Command* InfoCommand() {
  for (const Command& each : Commands()) {
    if (each.Run == RunInfo) return &each;
  }
  return nullptr;
}

}  // namespace

int RunInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const Command* self = InfoCommand();
  if (args.size() == 1 && IsHelpOption(args[0])) {
    out << UsageText(self);
    return kExitOk;
  }
  if (args.size() != 1) return UsageError(err, "info takes exactly one LIBRARY", self);
  const std::string& path = args[0];

  // Reading is enough, but the lock is still exclusive: a library held by the viewer is refused,
  // just as the viewer refuses one held here.
  FileStream library;
  int libraryType = 1;
  LibraryIndex index;
  if (!exchange::OpenAndWalk(path, FileMode::Read, library, libraryType, index, err)) {
    return kExitFailure;
  }

  // LastIndex is the number of the last image, counted from 0, so a LastIndex of 9 prints "records
  // 10".
  out << "type " << libraryType << '\n' << "records " << index.LastIndex + 1 << '\n';
  std::string line;
  // Slot 0 is skipped because records start at slot 1, which prints as image 0. OpenAndWalk
  // refuses a library without records, so at least one line follows.
  for (int slot = 1; slot <= index.LastIndex + 1; ++slot) {
    const auto s = static_cast<size_t>(slot);
    line.clear();
    line += std::to_string(slot - 1);
    line += '\t';
    line += std::to_string(index.Offsets[s]);
    line += '\t';
    line += std::to_string(index.Widths[s]);
    line += '\t';
    line += std::to_string(index.Heights[s]);
    line += '\t';
    line += std::to_string(index.PlacementX[s]);
    line += '\t';
    line += std::to_string(index.PlacementY[s]);
    line += '\n';
    out << line;
  }
  return kExitOk;
}

}  // namespace vorl::cli
