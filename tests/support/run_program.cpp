/*
 * Starts a program with its output sent to two files, waits for it to end, then reads both files
 * into the result.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorl::test {

RunResult RunProgram(const TempDir& dir, const std::string& program,
                     std::vector<std::string> args) {
  args.insert(args.begin(), program);
  // These pointers lead into the strings of args, so args must stay unchanged until the program is
  // spawned.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The names are fixed and each run truncates the files, so runs in one folder must follow one
  // another.
  const std::string outPath = dir.File("stdout.txt");
  const std::string errPath = dir.File("stderr.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  RunResult result;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int status = 0;
  // A program ended by a signal keeps -1, but its output is still read.
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  result.Out = ReadText(outPath);
  result.Err = ReadText(errPath);
  return result;
}

}  // namespace vorl::test
