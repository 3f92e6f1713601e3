// vorl-make-demo: writes the demonstration library and its index file, to try the viewer without
// a game library at hand.

#include <iostream>
#include <string>
#include <vector>

#include "library/demo_library.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: vorl-make-demo OUT.wil OUT.wix [--type 1|2]\n"
    "  Writes a small demonstration library and its index file (library type 2 unless --type 1).\n";

// Returns the exit code, so that main can report and leave in one statement.
int UsageError(const std::string& reason) {
  std::cerr << "vorl-make-demo: " << reason << '\n' << kUsage;
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> paths;
  int libraryType = 2;
  // Arguments are taken from left to right, so paths and options may be mixed, a later --type
  // replaces an earlier one, and --help works only if no wrong argument comes before it.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return kExitOk;
    }
    if (arg == "--type" || arg.rfind("--type=", 0) == 0) {
      std::string value;
      if (arg == "--type") {
        if (i + 1 == args.size()) return UsageError("--type needs a value");
        // Steps over the value too, or the loop would take it for a path.
        value = args[++i];
      } else {
        // 7 is the length of "--type=".
        value = arg.substr(7);
      }
      if (value != "1" && value != "2") return UsageError("the type must be 1 or 2");
      libraryType = value == "1" ? 1 : 2;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A single "-" is not an option and is kept as a path.
      return UsageError("unknown option '" + arg + "'");
    } else {
      paths.push_back(arg);
    }
  }
  // The order matters: the library comes first, the index second.
  if (paths.size() != 2) return UsageError("give the library file and the index file");

  const vorl::Status status = vorl::WriteDemoLibrary(paths[0], paths[1], libraryType);
  if (!status) {
    std::cerr << status.Message() << '\n';
    return kExitFailure;
  }
  return kExitOk;
}
