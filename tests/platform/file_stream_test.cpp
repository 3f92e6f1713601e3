/*
 * Opens, locks, reads, writes, truncates, moves and flushes real files in a temporary folder and
 * compares status codes, message texts and final bytes with the expected ones. Most tests start
 * from a fixture file of 11 known bytes, from which the expected counts and contents are worked
 * out. Contents are checked through separate helpers, which can read a file while a stream still
 * holds it. A forked child plays the second program where a refusal has to cross a process border.
 * Faults and traces are set through static calls, so a test must switch them on and off around the
 * operations concerned.
 */
#include "platform/file_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_faults.h"
#include "support/temp_dir.h"

namespace vorl {
namespace {

using test::Bytes;

// The names also become parts of file names in the mode table test, so two modes must not share
// one.
const char* ModeName(FileMode mode) {
  switch (mode) {
    case FileMode::Read:
      return "Read";
    case FileMode::Write:
      return "Write";
    case FileMode::ReadWrite:
      return "ReadWrite";
    case FileMode::Create:
      return "Create";
    case FileMode::CreateWhole:
      return "CreateWhole";
    case FileMode::ReadShared:
      return "ReadShared";
  }
  return "?";
}

// ReadShared is left out, so the loops over this list do not cover it. They expect each listed
// mode to be refused on a held file; a mode for which that is not true does not belong here.
constexpr FileMode kAllModes[] = {FileMode::Read, FileMode::Write, FileMode::ReadWrite,
                                  FileMode::Create, FileMode::CreateWhole};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Both creating modes share one wording and the others another. The result ends in a full stop and
// a space, so a test appends only the reason.
std::string ExpectedPrefix(FileMode mode, const std::string& path) {
  const bool create = mode == FileMode::Create || mode == FileMode::CreateWhole;
  return (create ? "Cannot create file " : "Cannot open file ") + path + ". ";
}

class FileStreamTest : public ::testing::Test {
 protected:
  // A file holding "hello world".
  std::string MakeFile(const std::string& name) {
    std::string path = FDir.File(name);
    test::WriteFileBytes(path, Bytes(FText.begin(), FText.end()));
    return path;
  }
  std::string Content(const std::string& path) {
    const Bytes bytes = test::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }

  // GoogleTest builds a new fixture object for each test, so tests can reuse file names without
  // meeting each other's files.
  test::TempDir FDir;
  const std::string FText = "hello world";
};

// Each mode meets a missing file first and an existing one second, through the same stream object,
// which shows that a stream can be opened again after a failed open and a close.
TEST_F(FileStreamTest, ModesOpenExistingAndMissingFilesAsDocumented) {
  struct Case {
    FileMode Mode;
    bool OpensMissingFile;
    const char* ContentAfterOpeningExisting;
  };
  const Case cases[] = {
      {FileMode::Read, false, "hello world"},      {FileMode::Write, false, "hello world"},
      {FileMode::ReadWrite, false, "hello world"}, {FileMode::Create, true, ""},
      {FileMode::CreateWhole, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ModeName(c.Mode));
    // The mode is part of the name because the creating modes leave a file behind; with a shared
    // name a later mode would no longer find it missing.
    const std::string missing = FDir.File(std::string("missing-") + ModeName(c.Mode));
    FileStream stream;
    const Status opened = stream.Open(missing, c.Mode);
    EXPECT_EQ(opened.IsOk(), c.OpensMissingFile);
    EXPECT_EQ(stream.IsOpen(), c.OpensMissingFile);
    EXPECT_EQ(test::PathExists(missing), c.OpensMissingFile);
    if (!c.OpensMissingFile) {
      EXPECT_EQ(opened.Code(), StatusCode::OpenFailed);
      EXPECT_EQ(opened.Message(),
                ExpectedPrefix(c.Mode, missing) + "The file or its folder does not exist.");
    }
    // Closing succeeds as well when the open before it failed.
    EXPECT_TRUE(stream.Close());

    const std::string existing = MakeFile(std::string("existing-") + ModeName(c.Mode));
    ASSERT_TRUE(stream.Open(existing, c.Mode)) << ModeName(c.Mode);
    EXPECT_EQ(stream.Path(), existing);
    EXPECT_EQ(stream.Mode(), c.Mode);
    EXPECT_TRUE(stream.Close());
    // Read after the close: the creating modes have emptied the file merely by opening it, the
    // others have left the text as it was.
    EXPECT_EQ(Content(existing), c.ContentAfterOpeningExisting);
  }
}

TEST_F(FileStreamTest, CreateInAMissingFolderFailsWithTheCreateMessage) {
  const std::string path = FDir.File("no-such-folder/new.wil");
  FileStream stream;
  const Status status = stream.Open(path, FileMode::Create);
  EXPECT_EQ(status.Code(), StatusCode::CreateFailed);
  EXPECT_EQ(status.Message(),
            ExpectedPrefix(FileMode::Create, path) + "The file or its folder does not exist.");
}

TEST_F(FileStreamTest, ReadOnlyAndWriteOnlyStreamsRefuseTheOtherDirection) {
  const std::string path = MakeFile("data.bin");
  char buffer[4] = {};
  {
    FileStream stream;
    ASSERT_TRUE(stream.Open(path, FileMode::Read));
    const Status status = stream.WriteAt(0, "J", 1);
    EXPECT_EQ(status.Code(), StatusCode::WriteFailed);
    // rfind with start 0 can match only at the beginning, so this checks the prefix and leaves the
    // wording of the reason open.
    EXPECT_EQ(status.Message().rfind("Cannot write to file " + path + ". ", 0), 0u)
        << status.Message();
    // The refused write has not spoilt the stream: it still reads.
    EXPECT_EQ(stream.ReadAt(0, buffer, 4), 4);
  }
  {
    FileStream stream;
    ASSERT_TRUE(stream.Open(path, FileMode::Write));
    EXPECT_EQ(stream.ReadAt(0, buffer, 4), -1);
    EXPECT_TRUE(stream.WriteAt(0, "J", 1));
  }
  // Only the write through the second stream arrived, turning the h into a J.
  EXPECT_EQ(Content(path), "Jello world");
}

// The second stream is in the same process on purpose: a lock owned by the process as a whole,
// such as a classic fcntl record lock, would not refuse it.
TEST_F(FileStreamTest, AHeldFileCannotBeOpenedAgainInThisProcess) {
  const std::string path = MakeFile("held.wil");
  FileStream holder;
  ASSERT_TRUE(holder.Open(path, FileMode::ReadWrite));
  for (const FileMode mode : kAllModes) {
    SCOPED_TRACE(ModeName(mode));
    FileStream second;
    const Status status = second.Open(path, mode);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(status.Message(), ExpectedPrefix(mode, path) +
                                    "The file is in use by another program or another window.");
  }
  EXPECT_EQ(Content(path), FText) << "a refused Create must not empty the file";
  EXPECT_EQ(holder.Size(), static_cast<int64_t>(FText.size()));

  EXPECT_TRUE(holder.Close());
  FileStream again;
  EXPECT_TRUE(again.Open(path, FileMode::Read)) << "closing releases the file";
}

// Opens path in a forked child and reports by exit code: 0 opened, 1 refused as in use, 2 any
// other failure.
int OpenInChildProcess(const std::string& path, FileMode mode) {
  // From here two processes run the same code, and child is 0 in the new one. It must leave
  // through _exit: returning would run the rest of the test twice, and exit would flush output
  // buffers copied from the parent.
  const pid_t child = ::fork();
  if (child == 0) {
    FileStream stream;
    const Status status = stream.Open(path, mode);
    int code = 0;
    if (!status) code = Contains(status.Message(), "in use") ? 1 : 2;
    ::_exit(code);
  }
  int waitStatus = 0;
  // Gives -1 if the fork or the wait failed or the child was killed by a signal, which matches
  // neither 0 nor 1 in the callers. The sign is tested first because waitpid with -1 would wait
  // for any child.
  if (child < 0 || ::waitpid(child, &waitStatus, 0) != child || !WIFEXITED(waitStatus)) return -1;
  return WEXITSTATUS(waitStatus);
}

TEST_F(FileStreamTest, AHeldFileCannotBeOpenedFromAnotherProcess) {
  const std::string path = MakeFile("shared.wil");
  {
    // Lives in its own block so that its destructor releases the file; the last check of the test
    // depends on that.
    FileStream holder;
    ASSERT_TRUE(holder.Open(path, FileMode::Read));
    for (const FileMode mode : kAllModes) {
      EXPECT_EQ(OpenInChildProcess(path, mode), 1) << ModeName(mode);
    }
    EXPECT_EQ(Content(path), FText) << "another process's Create must not empty a held file";
  }
  EXPECT_EQ(OpenInChildProcess(path, FileMode::ReadWrite), 0) << "free once the holder closes";
}

TEST_F(FileStreamTest, AFileWithoutWriteBitsOpensOnlyForReadingEvenForRoot) {
  const std::string path = MakeFile("protected.wil");
  // Root passes the kernel's permission check whatever the mode bits say, so for root the refusals
  // below can come only from a check of the bits by the stream itself.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  for (const FileMode mode : kAllModes) {
    SCOPED_TRACE(ModeName(mode));
    FileStream stream;
    const Status status = stream.Open(path, mode);
    if (mode == FileMode::Read) {
      EXPECT_TRUE(status) << status.Message();
      continue;
    }
    EXPECT_FALSE(status);
    EXPECT_EQ(status.Message(),
              ExpectedPrefix(mode, path) +
                  "Access is denied (the file or its folder is read-only or not yours).");
  }
  EXPECT_EQ(Content(path), FText);
}

// Reading matters most here: on Linux a plain open of a folder for reading succeeds, so the stream
// has to look at what it opened to give this message.
TEST_F(FileStreamTest, AFolderIsNotAFile) {
  const std::string path = FDir.File("folder");
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  for (const FileMode mode : kAllModes) {
    FileStream stream;
    const Status status = stream.Open(path, mode);
    EXPECT_EQ(status.Message(), ExpectedPrefix(mode, path) + "It is a folder, not a file.")
        << ModeName(mode);
    EXPECT_FALSE(stream.IsOpen());
  }
}

TEST_F(FileStreamTest, ReadsStopShortAtTheEndOfTheFile) {
  const std::string path = MakeFile("short.bin");  // 11 bytes
  FileStream stream;
  ASSERT_TRUE(stream.Open(path, FileMode::Read));
  char buffer[16] = {};

  // 11 bytes less offset 6 leaves 5, although 16 were asked for.
  EXPECT_EQ(stream.ReadAt(6, buffer, 16), 5);
  EXPECT_EQ(std::string(buffer, 5), "world");
  // At or past the end the answer is 0, not an error; -1 is kept for failures such as a negative
  // offset.
  EXPECT_EQ(stream.ReadAt(11, buffer, 4), 0);
  EXPECT_EQ(stream.ReadAt(100, buffer, 4), 0);
  EXPECT_EQ(stream.ReadAt(-1, buffer, 4), -1);
  EXPECT_EQ(stream.Position(), 0) << "positional reads leave the position alone";

  EXPECT_EQ(stream.Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "hell");
  // The read moved the position to 4 and this moves it to 8, so 3 of the 8 bytes asked for next
  // remain.
  stream.SeekBy(4);
  EXPECT_EQ(stream.Read(buffer, 8), 3);
  EXPECT_EQ(std::string(buffer, 3), "rld");
  EXPECT_EQ(stream.Position(), 11);
  EXPECT_EQ(stream.Read(buffer, 8), 0);
  EXPECT_EQ(stream.Position(), 11);
}

TEST_F(FileStreamTest, WritesAtThePositionOrAtAnOffset) {
  const std::string path = FDir.File("written.bin");
  FileStream stream;
  ASSERT_TRUE(stream.Open(path, FileMode::Create));
  ASSERT_TRUE(stream.Write("abc", 3));
  EXPECT_EQ(stream.Position(), 3);
  // The position is 3, so bytes 3 to 5 become the gap and the file grows to 6 + 3 = 9 bytes.
  ASSERT_TRUE(stream.WriteAt(6, "xyz", 3));  // leaves a gap of zero bytes
  EXPECT_EQ(stream.Position(), 3);
  stream.Seek(1);
  ASSERT_TRUE(stream.Write("B", 1));
  EXPECT_EQ(stream.Size(), 9);

  char buffer[9] = {};
  stream.Seek(0);
  EXPECT_EQ(stream.Read(buffer, 9), 9);
  // The length is given on both sides because a string built from a plain literal would end at the
  // first zero byte, after aBc.
  EXPECT_EQ(std::string(buffer, 9), std::string("aBc\0\0\0xyz", 9));

  ASSERT_TRUE(stream.Truncate(2));
  EXPECT_EQ(stream.Size(), 2);
  EXPECT_TRUE(stream.Close());
  EXPECT_EQ(Content(path), "aB");
  // A closed stream answers -1 for its size, which an empty file cannot be confused with.
  EXPECT_EQ(stream.Size(), -1);
  EXPECT_FALSE(stream.Write("x", 1));
}

TEST_F(FileStreamTest, PositionsBeyondFourGibibytesWorkInASparseFile) {
  constexpr int64_t kGiB = int64_t{1} << 30;
  const std::string path = FDir.File("sparse.wil");
  FileStream stream;
  ASSERT_TRUE(stream.Open(path, FileMode::Create));
  ASSERT_TRUE(stream.Truncate(5 * kGiB));  // sparse: no blocks are written
  // 4.5 GiB is above 2^32, so an offset cut to 32 bits would land at 0.5 GiB, still inside the
  // file. The size check alone would not notice that; the other checks read the pattern back.
  const int64_t offset = 4 * kGiB + kGiB / 2;
  const char pattern[] = "beyond 4 GiB";
  // sizeof counts the terminating zero, so 13 bytes are written, and the buffer read back is a
  // complete string for EXPECT_STREQ.
  ASSERT_TRUE(stream.WriteAt(offset, pattern, sizeof pattern));

  EXPECT_EQ(stream.Size(), 5 * kGiB);
  char buffer[sizeof pattern] = {};
  EXPECT_EQ(stream.ReadAt(offset, buffer, sizeof buffer), static_cast<int64_t>(sizeof buffer));
  EXPECT_STREQ(buffer, pattern);

  // Skips the 7 characters of "beyond " including the space; reading 5 more ends at offset + 12.
  stream.Seek(offset + 7);
  EXPECT_EQ(stream.Read(buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "4 GiB");
  EXPECT_EQ(stream.Position(), offset + 12);

  EXPECT_EQ(stream.ReadAt(5 * kGiB - 2, buffer, 8), 2) << "short only at the end";

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // st_blocks counts units of 512 bytes, so this allows less than 1 MiB on disk for a file 5 GiB
  // long.
  EXPECT_LT(info.st_blocks * 512, 1 << 20) << "the test file must stay sparse";
}

// The lock is probed from a child process after two moves: it must still be held by the last
// owner, and the file that owner had before must be free.
TEST_F(FileStreamTest, MovingAStreamMovesTheOpenFileAndItsLock) {
  const std::string path = MakeFile("moved.wil");
  FileStream first;
  ASSERT_TRUE(first.Open(path, FileMode::ReadWrite));
  FileStream second(std::move(first));
  EXPECT_FALSE(first.IsOpen());  // NOLINT(bugprone-use-after-move): the moved-from state is tested
  EXPECT_TRUE(second.IsOpen());
  EXPECT_EQ(second.Path(), path);

  FileStream third;
  ASSERT_TRUE(third.Open(MakeFile("other.wil"), FileMode::Read));
  third = std::move(second);  // closes other.wil, takes moved.wil
  EXPECT_EQ(third.Path(), path);
  EXPECT_EQ(OpenInChildProcess(path, FileMode::Read), 1);
  // The move assignment must have closed the file third held before; a leaked descriptor would
  // keep it locked and give 1 here.
  EXPECT_EQ(OpenInChildProcess(FDir.File("other.wil"), FileMode::Read), 0);
}

// The cap is inclusive: the 11-byte file passes with a cap of 11 and is refused with 10.
TEST_F(FileStreamTest, ReadWholeFileHonoursItsCap) {
  const std::string path = MakeFile("small.txt");
  const auto size = static_cast<int64_t>(FText.size());
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(path, bytes, size));
  EXPECT_EQ(bytes, FText);

  const Status tooLarge = ReadWholeFile(path, bytes, size - 1);
  EXPECT_EQ(tooLarge.Code(), StatusCode::TooLarge);
  EXPECT_EQ(tooLarge.Message(), "Cannot read file " + path + ". It is too large.");

  EXPECT_EQ(ReadWholeFile(FDir.File("missing.txt"), bytes, size).Code(), StatusCode::OpenFailed);

  FileStream holder;
  ASSERT_TRUE(holder.Open(path, FileMode::Read));
  EXPECT_FALSE(ReadWholeFile(path, bytes, size)) << "it opens without sharing too";
}

// The seam sees flushes as well as writes: a flush can be made to fail, and the trace shows which
// file was flushed when, so that a missing flush before a dependent write can be caught by a test.
TEST_F(FileStreamTest, TheFaultSeamFailsAFlushAndTracesEveryOperationWithItsFile) {
  const std::string first = MakeFile("first");
  const std::string second = MakeFile("second");
  FileStream a;
  FileStream b;
  ASSERT_TRUE(a.Open(first, FileMode::ReadWrite));
  ASSERT_TRUE(b.Open(second, FileMode::ReadWrite));

  // The count runs over both streams: the flush of a is the first and passes, the flush of b is
  // the second and fails.
  FileFaults::Arm(FileOp::Sync, 2);
  EXPECT_TRUE(a.Sync());
  const Status failed = b.Sync();
  // Disarmed before the checks, so that the injected fault is gone by the time the later flushes
  // run.
  FileFaults::Disarm();
  EXPECT_FALSE(failed);
  EXPECT_TRUE(Contains(failed.Message(), second)) << failed.Message();

  // Started after both files are open, so the trace holds just the four operations below and no
  // Open events.
  FileFaults::StartTrace();
  ASSERT_TRUE(a.WriteAt(0, "H", 1));
  ASSERT_TRUE(a.Sync());
  ASSERT_TRUE(b.WriteAt(0, "W", 1));
  ASSERT_TRUE(b.Close());
  const std::vector<FileEvent> trace = FileFaults::TakeTrace();
  ASSERT_EQ(trace.size(), 4u);
  const FileOp ops[] = {FileOp::Write, FileOp::Sync, FileOp::Write, FileOp::Close};
  const std::string paths[] = {first, first, second, second};
  for (size_t i = 0; i < trace.size(); ++i) {
    EXPECT_EQ(trace[i].Op, ops[i]) << i;
    EXPECT_EQ(trace[i].Path, paths[i]) << i;
  }
  // This flush comes after the trace was taken, so it must work normally and yet leave nothing to
  // collect.
  EXPECT_TRUE(a.Sync());
  EXPECT_TRUE(FileFaults::TakeTrace().empty()) << "taking the trace stops it";
}

}  // namespace
}  // namespace vorl
