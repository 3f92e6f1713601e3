#include "platform/write_aside.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file_faults.h"
#include "support/temp_dir.h"

namespace vorl {
namespace {

using test::TempDir;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

const std::string kOld = "the old file, whole";
const std::string kNew(200 * 1024, 'n');  // more than one write

Status WriteNew(const std::string& path) {
  WriteAsideFile file;
  Status status = file.Open(path);
  for (size_t at = 0; status && at < kNew.size(); at += 64 * 1024) {
    status = file.Stream().Write(
        kNew.data() + at, static_cast<int64_t>(std::min<size_t>(64 * 1024, kNew.size() - at)));
  }
  if (status) status = file.Commit();
  return status;
}

class WriteAsideTest : public ::testing::TestWithParam<bool> {
 protected:
  // The sweeps write many files; their flushes are counted and traced but not waited for.
  void SetUp() override {
    WriteAsideFile::UseNamedTemporaries(GetParam());
    FileFaults::SkipFlushes(true);
  }
  void TearDown() override {
    WriteAsideFile::UseNamedTemporaries(false);
    FileFaults::SkipFlushes(false);
    FileFaults::Disarm();
  }
  TempDir FDir;
};

// Every step of the path fails once in turn, for a new file and for one that replaces an old
// file: the old file stays as it was (bytes and mode), a new one does not appear, and no
// temporary file is left. Only a failure after the rename leaves the new file (whole).
TEST_P(WriteAsideTest, EveryFailingStepLeavesTheTargetAsItWasAndNothingBeside) {
  for (const bool replaces : {false, true}) {
    const std::string path = FDir.File("out.bin");
    auto reset = [&] {
      ::unlink(path.c_str());
      if (replaces) {
        test::WriteFileBytes(path, test::Bytes(kOld.begin(), kOld.end()));
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
      }
    };
    reset();
    FileFaults::Disarm();
    FileFaults::StartTrace();
    ASSERT_TRUE(WriteNew(path));
    const std::vector<FileEvent> trace = FileFaults::TakeTrace();
    size_t renamed = 0;  // where the rename puts the new file in place
    for (size_t i = 0; i < trace.size(); ++i) {
      if (trace[i].Op == FileOp::Rename) renamed = i;
    }
    // Where the n-th operation of a kind lies in the trace.
    auto position = [&trace](FileOp op, int64_t n) {
      for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].Op == op && --n == 0) return i;
      }
      return trace.size();
    };
    for (const FileOp op :
         {FileOp::Open, FileOp::Write, FileOp::Sync, FileOp::Close, FileOp::Rename}) {
      const auto steps = std::count_if(trace.begin(), trace.end(),
                                       [op](const FileEvent& e) { return e.Op == op; });
      ASSERT_GT(steps, 0) << static_cast<int>(op);
      for (int64_t n = 1; n <= steps; ++n) {
        SCOPED_TRACE("replaces " + std::to_string(replaces) + ", op " +
                     std::to_string(static_cast<int>(op)) + ", n " + std::to_string(n));
        reset();
        FileFaults::Arm(op, n);
        const Status status = WriteNew(path);
        FileFaults::Disarm();
        // After the rename (the folder's flush, letting go of the old file) the new file is whole
        // and in place whatever fails.
        const bool afterRename = position(op, n) > renamed;
        if (afterRename) {
          EXPECT_TRUE(status) << status.Message();
          EXPECT_EQ(test::ReadText(path), kNew);
        } else {
          ASSERT_FALSE(status);
          EXPECT_NE(status.Message().find(path), std::string::npos) << status.Message();
          if (replaces) {
            EXPECT_EQ(test::ReadText(path), kOld);
            EXPECT_EQ(ModeOf(path), 0640u);
          } else {
            EXPECT_FALSE(test::PathExists(path));
          }
        }
        EXPECT_EQ(test::FolderNames(FDir.Path()), (replaces || afterRename)
                                                      ? std::vector<std::string>{"out.bin"}
                                                      : std::vector<std::string>{});
      }
    }
  }
}

// The order a crash could catch: the bytes are flushed and the file closed before the rename puts
// it in place, and the folder is flushed after it.
TEST_P(WriteAsideTest, TheFileIsFlushedAndClosedBeforeTheRenameAndTheFolderAfter) {
  const std::string path = FDir.File("out.bin");
  FileFaults::StartTrace();
  ASSERT_TRUE(WriteNew(path));
  const std::vector<FileEvent> trace = FileFaults::TakeTrace();
  auto last = [&](FileOp op, const std::string& where) {
    for (size_t i = trace.size(); i-- > 0;) {
      if (trace[i].Op == op && trace[i].Path == where) return static_cast<int64_t>(i);
    }
    return int64_t{-1};
  };
  const int64_t lastWrite = last(FileOp::Write, path);
  const int64_t fileSync = last(FileOp::Sync, path);
  const int64_t close = last(FileOp::Close, path);
  const int64_t rename = last(FileOp::Rename, path);
  const int64_t folderSync = last(FileOp::Sync, FDir.Path() + "/");
  ASSERT_GE(lastWrite, 0);
  EXPECT_LT(lastWrite, fileSync);
  EXPECT_LT(fileSync, close);
  EXPECT_LT(close, rename);
  EXPECT_LT(rename, folderSync);
}

TEST_P(WriteAsideTest, AReplacedFileKeepsItsModeAndANewOneGetsTheUmasksMode) {
  const std::string old = FDir.File("old.bin");
  test::WriteFileBytes(old, test::Bytes(kOld.begin(), kOld.end()));
  ASSERT_EQ(::chmod(old.c_str(), 0604), 0);
  ASSERT_TRUE(WriteNew(old));
  EXPECT_EQ(ModeOf(old), 0604u);
  EXPECT_EQ(test::ReadText(old), kNew);

  const std::string fresh = FDir.File("new.bin");
  ASSERT_TRUE(WriteNew(fresh));
  EXPECT_EQ(ModeOf(fresh), NewFileMode());
  EXPECT_EQ(test::FolderNames(FDir.Path()), (std::vector<std::string>{"new.bin", "old.bin"}));
}

TEST_P(WriteAsideTest, ALinkIsFollowedAndStaysALink) {
  const std::string target = FDir.File("real.bin");
  test::WriteFileBytes(target, test::Bytes(kOld.begin(), kOld.end()));
  const std::string link = FDir.File("link.bin");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(WriteNew(link));
  struct stat info {};
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(test::ReadText(target), kNew);
}

// What is refused, with the words that say why; nothing is changed or left behind.
TEST_P(WriteAsideTest, TargetsThatAreHeldOrAreNotRegularFilesAreRefusedSayingWhy) {
  const std::string held = FDir.File("held.bin");
  test::WriteFileBytes(held, test::Bytes(kOld.begin(), kOld.end()));
  const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  const std::string fifo = FDir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const std::string folder = FDir.File("folder");
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  const std::string dangling = FDir.File("dangling");
  ASSERT_EQ(::symlink(FDir.File("nothing").c_str(), dangling.c_str()), 0);
  const std::string readOnly = FDir.File("read-only.bin");
  test::WriteFileBytes(readOnly, test::Bytes(kOld.begin(), kOld.end()));
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  struct Case {
    std::string Path;
    std::string Reason;
  };
  std::vector<Case> cases = {
      {held, "The file is in use by another program or another window."},
      {fifo, "It is a FIFO (named pipe), not a regular file."},
      {folder, "It is a folder, not a file."},
      {dangling, "It is a symbolic link to a file that does not exist."},
      {readOnly, "Access is denied"},
  };
  const std::string device = FDir.File("null");
  if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
    cases.push_back({device, "It is a device, not a regular file."});
  }
  const std::vector<std::string> before = test::FolderNames(FDir.Path());
  for (const Case& each : cases) {
    const Status status = WriteNew(each.Path);
    EXPECT_FALSE(status) << each.Path;
    EXPECT_EQ(status.Message().rfind("Cannot create file " + each.Path + ". " + each.Reason, 0), 0u)
        << status.Message();
  }
  ::close(holder);
  EXPECT_EQ(test::ReadText(held), kOld);
  EXPECT_EQ(test::FolderNames(FDir.Path()), before);
}

// Two files replace their targets only when both are whole: whichever step fails (the second's
// rename too), both targets are as they were, or both are new, never one of each.
TEST_P(WriteAsideTest, CommitBothReplacesBothOrNeither) {
  const std::string first = FDir.File("a.bin");
  const std::string second = FDir.File("b.bin");
  const std::string fresh = "new bytes";
  for (const bool firstExists : {true, false}) {
    auto reset = [&] {
      ::unlink(first.c_str());
      if (firstExists) test::WriteFileBytes(first, test::Bytes(kOld.begin(), kOld.end()));
      test::WriteFileBytes(second, test::Bytes(kOld.begin(), kOld.end()));
    };
    auto commit = [&] {
      WriteAsideFile a;
      WriteAsideFile b;
      Status status = a.Open(first);
      if (status) status = b.Open(second);
      if (status) status = a.Stream().Write(fresh.data(), static_cast<int64_t>(fresh.size()));
      if (status) status = b.Stream().Write(fresh.data(), static_cast<int64_t>(fresh.size()));
      if (status) status = CommitBoth(a, b);
      return status;
    };
    reset();
    FileFaults::StartTrace();
    ASSERT_TRUE(commit());
    const std::vector<FileEvent> trace = FileFaults::TakeTrace();
    for (const FileOp op :
         {FileOp::Open, FileOp::Write, FileOp::Sync, FileOp::Close, FileOp::Rename}) {
      const auto steps = std::count_if(trace.begin(), trace.end(),
                                       [op](const FileEvent& e) { return e.Op == op; });
      for (int64_t n = 1; n <= steps; ++n) {
        SCOPED_TRACE("first exists " + std::to_string(firstExists) + ", op " +
                     std::to_string(static_cast<int>(op)) + ", n " + std::to_string(n));
        reset();
        FileFaults::Arm(op, n);
        const Status status = commit();
        FileFaults::Disarm();
        if (status) {
          EXPECT_EQ(test::ReadText(first), fresh);
          EXPECT_EQ(test::ReadText(second), fresh);
        } else {
          EXPECT_EQ(test::ReadText(first), firstExists ? kOld : std::string());
          EXPECT_EQ(test::PathExists(first), firstExists);
          EXPECT_EQ(test::ReadText(second), kOld);
        }
        const std::vector<std::string> both = {"a.bin", "b.bin"};
        const std::vector<std::string> secondOnly = {"b.bin"};
        EXPECT_EQ(test::FolderNames(FDir.Path()), (firstExists || status) ? both : secondOnly);
      }
    }
  }
}

// A writer ended by a signal mid-way leaves nothing: an unnamed temporary file has no name to
// leave, a named one is removed by the handler.
TEST_P(WriteAsideTest, ASignalMidWayLeavesNoTemporaryFile) {
  const std::string path = FDir.File("out.bin");
  for (const int signal : {SIGINT, SIGTERM}) {
    const pid_t child = ::fork();
    if (child == 0) {
      RemoveTemporariesOnSignal();
      WriteAsideFile file;
      if (!file.Open(path) || !file.Stream().Write(kNew.data(), 1000)) ::_exit(2);
      ::raise(signal);
      ::_exit(3);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(test::FolderNames(FDir.Path()), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Temporaries, WriteAsideTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Named") : std::string("Unnamed");
                         });

}  // namespace
}  // namespace vorl
