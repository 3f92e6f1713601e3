// vorl-wil: the command-line companion of the image viewer, running batch operations on the same
// library core as the window.

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"

namespace vorl::cli {

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"info", "LIBRARY",
       "Lists the library type, the record count and every record's offset, size and placement.",
       RunInfo},
      {"export", "LIBRARY IMAGE OUT.bmp [--invert]",
       "Exports image IMAGE (numbered from 0) as an 8-bit bitmap, with its placement file in the "
       "Placements folder beside it.",
       RunExport},
      {"import", "LIBRARY IMAGE IN.bmp",
       "Imports an 8-bit bitmap of the image's size into image IMAGE, with the placement file "
       "beside it when there is a valid one.",
       RunImport},
      {"export-range", "LIBRARY FIRST LAST OFFSET FOLDER [--invert]",
       "Exports images FIRST to LAST into numbered folders under FOLDER, each file numbered with "
       "its image number plus OFFSET.",
       RunExportRange},
      {"build", "SOURCE_LIBRARY IMAGE_FOLDER END_IMAGE NEW.wil NEW.wix [--fast]",
       "Builds a new library and index from the export tree in IMAGE_FOLDER (images 0 to "
       "END_IMAGE), with the headers of SOURCE_LIBRARY and its index file.",
       RunBuild},
      {"merge", "LIBRARY OTHER_LIBRARY",
       "Appends the images of OTHER_LIBRARY (of the same type) to LIBRARY, and their entries to "
       "LIBRARY's index file when there is one.",
       RunMerge},
      {"remap", "LIBRARY START END FROM:TO [FROM:TO ...]",
       "Rewrites the pixels of images START to END in place: FROM becomes TO (palette indexes "
       "0-255); the first pair naming a value decides.",
       RunRemap},
  };
  return commands;
}

std::string UsageText(const Command* command) {
  std::ostringstream text;
  if (command != nullptr) {
    text << "Usage: vorl-wil " << command->Name << ' ' << command->Arguments << "\n  "
         << command->Summary << '\n';
    return text.str();
  }
  text << "Usage: vorl-wil COMMAND ARGUMENTS...\n"
       << "       vorl-wil --help\n\n"
       << "Commands:\n";
  for (const Command& each : Commands()) {
    text << "  " << each.Name << ' ' << each.Arguments << "\n      " << each.Summary << '\n';
  }
  return text.str();
}

bool IsHelpOption(const std::string& arg) { return arg == "--help" || arg == "-h"; }

int UsageError(std::ostream& err, const std::string& reason, const Command* command) {
  err << "vorl-wil: " << reason << "\n" << UsageText(command);
  return kExitUsage;
}

}  // namespace vorl::cli

int main(int argc, char** argv) {
  using namespace vorl::cli;
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  int code = kExitOk;
  if (args.empty()) {
    code = UsageError(std::cerr, "no command given");
  } else if (IsHelpOption(args[0])) {
    std::cout << UsageText();
  } else {
    const Command* command = nullptr;
    for (const Command& each : Commands()) {
      if (args[0] == each.Name) command = &each;
    }
    if (command == nullptr) {
      code = UsageError(std::cerr, "unknown command '" + args[0] + "'");
    } else {
      code = command->Run({args.begin() + 1, args.end()}, std::cout, std::cerr);
    }
  }
  std::cout.flush();
  return std::cout ? code : kExitFailure;
}
