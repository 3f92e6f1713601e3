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
