// Every vorl-wil command that writes, given an output that must not be replaced or written: a file
// another program holds, a FIFO, a device node. Each is refused with the words that say why, and
// nothing in the folder changes. And a signal part way through sheet and anim leaves nothing.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/run_wil.h"
#include "support/test_library.h"

namespace vorl {
namespace {

using test::PatternRecord;
using test::RunWil;
using test::TempDir;
using test::TestRecord;

// What a folder holds: each path under it with its kind and, for regular files, its bytes.
std::map<std::string, std::string> Listing(const std::string& folder) {
  std::map<std::string, std::string> listing;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string();
    // The status of the entry itself, not of a link's target, so that a file replaced by a link
    // shows as a change.
    const auto status = entry.symlink_status();
    // Only regular files are read. Opening a FIFO for reading would wait for a writer, so other
    // entries are recorded by kind alone.
    if (std::filesystem::is_regular_file(status)) {
      listing[path] = "file " + test::ReadText(path);
    } else {
      listing[path] = "kind " + std::to_string(static_cast<int>(status.type()));
    }
  }
  return listing;
}

// What stands at the target path before the run: a regular file locked by the test, a named pipe
// or a character device node. Each kind has its own reason in the expected message.
enum class Kind { Held, Fifo, Device };

struct Case {
  // Also the first part of the test's name, which may hold only letters, digits and underscores;
  // hence export_range here and export-range in Args.
  const char* Command;
  // The path the command must not write ("%" stands for the temporary folder).
  const char* Target;
  bool TargetIsLibrary;  // import, merge and remap write into the library they are given
  std::vector<std::string> Args;
};

std::string Expand(const std::string& text, const std::string& folder) {
  std::string out = text;
  for (size_t at = out.find('%'); at != std::string::npos; at = out.find('%', at + 1)) {
    out.replace(at, 1, folder);
  }
  return out;
}

const std::vector<TestRecord>& Records() {
  static const std::vector<TestRecord> records = {PatternRecord(3, 2), PatternRecord(2, 2, 5)};
  return records;
}

const Case kCases[] = {
    {"sheet", "%/out.png", false, {"sheet", "%/lib.wil", "0", "1", "%/out.png"}},
    {"anim", "%/out.gif", false, {"anim", "%/lib.wil", "0", "1", "%/out.gif"}},
    {"build", "%/new.wil", false, {"build", "%/lib.wil", "%/tree", "1", "%/new.wil", "%/new.wix"}},
    {"export", "%/out.bmp", false, {"export", "%/lib.wil", "0", "%/out.bmp"}},
    {"export_range",
     "%/range/0/000000.bmp",
     false,
     {"export-range", "%/lib.wil", "0", "1", "0", "%/range"}},
    {"import", "%/target.wil", true, {"import", "%/target.wil", "0", "%/tree/0/000000.bmp"}},
    {"merge", "%/target.wil", true, {"merge", "%/target.wil", "%/lib.wil"}},
    {"remap", "%/target.wil", true, {"remap", "%/target.wil", "0", "1", "1:2"}},
};

class VorlWilOutputs : public ::testing::TestWithParam<std::tuple<Case, Kind>> {};

TEST_P(VorlWilOutputs, AreRefusedSayingWhyAndNothingChanges) {
  const auto& [each, kind] = GetParam();
  TempDir dir;
  const std::string library = test::WriteTestLibrary(dir.File("lib.wil"), 1, Records());
  test::WriteFileBytes(dir.File("lib.wix"), test::IndexBytes(1, Records()));
  ASSERT_EQ(RunWil(dir, {"export-range", library, "0", "1", "0", dir.File("tree")}).ExitCode, 0);
  // The target of the export_range case lies in this folder, so the folder must exist before the
  // switch below creates the target.
  std::filesystem::create_directories(dir.File("range/0"));

  const std::string target = Expand(each.Target, dir.Path());
  int holder = -1;
  switch (kind) {
    case Kind::Held:
      // A command that writes into its library has to find a valid one here, so that the lock is
      // the only ground for refusing it. The others need just some file with known bytes.
      if (each.TargetIsLibrary) {
        test::WriteTestLibrary(target, 1, Records());
      } else {
        const std::string text = "a file another program holds";
        test::WriteFileBytes(target, test::Bytes(text.begin(), text.end()));
      }
      // The lock belongs to this open file, so a lock the command asks for through its own open
      // conflicts with it. LOCK_NB makes a failure show at once instead of waiting, and O_CLOEXEC
      // keeps the descriptor out of the programs the test starts.
      holder = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(holder, 0);
      ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
      break;
    case Kind::Fifo:
      ASSERT_EQ(::mkfifo(target.c_str(), 0666), 0);
      break;
    case Kind::Device:
      // Skipping returns from the test here; holder is still -1, so no descriptor is left open.
      if (::mknod(target.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
        GTEST_SKIP() << "making a device node needs root";
      }
      break;
  }
  // Taken once the target is in place, so the target is compared too: a FIFO or device replaced by
  // a regular file would change its kind, and a held file that was written would change its bytes.
  std::map<std::string, std::string> before = Listing(dir.Path());
  before.erase(dir.File("stdout.txt"));
  before.erase(dir.File("stderr.txt"));

  std::vector<std::string> args;
  for (const std::string& arg : each.Args) args.push_back(Expand(arg, dir.Path()));
  const test::RunResult result = RunWil(dir, args);
  // The lock has to last for the whole run; closing the descriptor releases it.
  if (holder >= 0) ::close(holder);

  const char* reason = kind == Kind::Held
                           ? "The file is in use by another program or another window."
                       : kind == Kind::Fifo ? "It is a FIFO (named pipe), not a regular file."
                                            : "It is a device, not a regular file.";
  EXPECT_EQ(result.ExitCode, 1) << result.Err;
  EXPECT_NE(result.Err.find(target), std::string::npos) << result.Err;
  EXPECT_NE(result.Err.find(reason), std::string::npos) << result.Err;
  // The run's own capture files aside, the folder is as it was.
  std::map<std::string, std::string> after = Listing(dir.Path());
  after.erase(dir.File("stdout.txt"));
  after.erase(dir.File("stderr.txt"));
  EXPECT_EQ(after, before);
}

// Eight commands with three kinds give 24 tests, named from the command and the kind, such as
// sheet_held or export_range_device.
INSTANTIATE_TEST_SUITE_P(EveryWriter, VorlWilOutputs,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Kind::Held, Kind::Fifo,
                                                              Kind::Device)),
                         [](const ::testing::TestParamInfo<std::tuple<Case, Kind>>& info) {
                           const Kind kind = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).Command) +
                                  (kind == Kind::Held   ? "_held"
                                   : kind == Kind::Fifo ? "_fifo"
                                                        : "_device");
                         });

// Whether the process has a file open in folder (the temporary file it writes, which has no name
// yet where the file system allows): the moment to stop it.
bool WritingIn(pid_t pid, const std::string& folder) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  // The links in this folder name the files the process has open. It cannot be listed once the
  // process is gone, which counts as not writing.
  DIR* dir = ::opendir(fds.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    char target[4096];
    const std::string link = fds + "/" + entry->d_name;
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    // The entries . and .. are not links, and a descriptor can be closed between the listing and
    // this call; both fail here and are passed over.
    if (length <= 0) continue;
    const std::string name(target, static_cast<size_t>(length));
    // The slash keeps a neighbour such as out2 from matching out. The link gives the resolved
    // path, so folder has to be spelled without symbolic links.
    if (name.rfind(folder + "/", 0) == 0) {
      found = true;
    }
  }
  ::closedir(dir);
  return found;
}

// sheet and anim stopped by SIGINT (Ctrl+C) or SIGTERM while they write leave no file behind.
TEST(VorlWilSignals, SheetAndAnimStoppedWhileWritingLeaveNothing) {
  TempDir dir;
  std::vector<TestRecord> records;
  // 120 x 256 x 256 = 7,864,320 pixels, to keep each command writing long enough to be seen. The
  // pattern value wraps in a byte: n = 37 gives 259 - 256 = 3.
  for (int n = 0; n < 120; ++n) {
    records.push_back(PatternRecord(256, 256, static_cast<uint8_t>(n * 7)));
  }
  const std::string library = test::WriteTestLibrary(dir.File("big.wil"), 1, records);
  const std::string out = dir.File("out");
  std::filesystem::create_directory(out);
  const std::vector<std::vector<std::string>> commands = {
      {"sheet", library, "0", "119", out + "/sheet.png", "--cell", "256", "--columns", "12"},
      {"anim", library, "0", "119", out + "/anim.gif", "--no-placements"},
  };
  for (const auto& command : commands) {
    for (const int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(command[0] + " " + std::to_string(signal));
      // Started by hand rather than through RunWil, because the test needs the process number
      // while the command is still running.
      const pid_t child = ::fork();
      if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // execv wants a list ended by a null pointer and returns only on failure. _exit then ends
        // the child without running the exit handlers it copied from the test program.
        std::vector<char*> argv = {const_cast<char*>(VORL_WIL_PATH)};
        for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(VORL_WIL_PATH, argv.data());
        ::_exit(127);
      }
      ASSERT_GT(child, 0);
      bool caught = false;
      // Up to 20000 looks with 200 microseconds of sleep after each, so at least 4 seconds pass
      // before the test gives up.
      for (int wait = 0; wait < 20000 && !caught; ++wait) {
        caught = WritingIn(child, out);
        if (!caught) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      EXPECT_TRUE(caught) << "never saw it writing";
      ::kill(child, signal);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      if (caught) {
        // The command has to end by the signal itself, not with an exit code of its own. This is
        // asked only after a sighting, since otherwise it may have finished before the signal
        // came.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
      }
      EXPECT_TRUE(std::filesystem::is_empty(out));
    }
  }
}

}  // namespace
}  // namespace vorl
