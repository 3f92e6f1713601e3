#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace vorl::cli {

// Exit codes shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the operation failed; the reason is on stderr
inline constexpr int kExitUsage = 2;    // the command line was wrong; the usage is on stderr

// A subcommand receives the arguments after its name and writes only to the given streams.
struct Command {
  const char* Name;
  const char* Arguments;  // e.g. "LIBRARY"
  const char* Summary;
  int (*Run)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
  // The paragraph of the command's own help (wrapped when printed); Summary when not given.
  const char* Description = nullptr;
  // One "NAME\ttext" line per argument and option, in the order of Arguments; the help lists
  // them under "Arguments:" and "Options:" (names starting with '-').
  const char* Parameters = nullptr;
};

// Every subcommand, in the order the usage text lists them.
const std::vector<Command>& Commands();

// The help of the whole program, or of one command when given: usage, description, arguments,
// options and exit status, for stdout.
std::string UsageText(const Command* command = nullptr);

// The COMMANDS section of the manual page (roff), made from the same table as the help, so that
// the two cannot drift apart; `vorl-wil --manpage-commands` prints it for the build.
std::string ManPageCommands();

bool IsHelpOption(const std::string& arg);

// Reports a wrong command line: a short reason, the usage line and where the help is; returns
// kExitUsage.
int UsageError(std::ostream& err, const std::string& reason, const Command* command = nullptr);

// One function per subcommand (command_<name>.cpp).
int RunInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunImport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunExportRange(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunBuild(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunMerge(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunRemap(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunUndo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunRedo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunHistory(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunSheet(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunAnim(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vorl::cli
