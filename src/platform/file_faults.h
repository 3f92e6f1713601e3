#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorl {

// Rename counts the step that puts a file written aside in place; Sync a flush of a file's data.
enum class FileOp { Open, Read, Write, Close, Sync, Rename };

// One file operation as the trace saw it: what was done, and to which path.
struct FileEvent {
  FileOp Op = FileOp::Open;
  std::string Path;
};

// A test seam: makes the n-th file operation of a kind fail (counted from 1 after Arm) as the
// system would, with EIO. Disarmed it costs a count and a load per operation. Operations may be
// counted from several threads; the n-th of a kind is the same operation in every run as long as
// each kind of operation of the work under test stays on one thread (a long edit reads on one
// and writes and flushes on another). Arm and Disarm are called while no such work runs.
//
// It can also keep a trace of every operation with the path it was done to, so that a test can
// check their order: that a file's bytes were flushed before another file was written because of
// them, which no injected failure can show.
class FileFaults {
 public:
  // Fails the n-th operation of kind op from now on (n >= 1); every other one works.
  static void Arm(FileOp op, int64_t n);
  static void Disarm();
  // Counts an operation on `path`; true when this one is to fail.
  static bool Fail(FileOp op, const std::string& path = {});
  // How many operations of a kind ran since the last Arm or Disarm.
  static int64_t Count(FileOp op);

  // For tests that run a writer many times and cannot observe a flush's effect (no power is cut):
  // flushes are still counted, traced and failed as armed, but not waited for.
  static void SkipFlushes(bool skip);
  static bool FlushesSkipped();

  // Starts keeping the trace (emptied); TakeTrace hands it over and stops keeping it.
  static void StartTrace();
  static std::vector<FileEvent> TakeTrace();
};

}  // namespace vorl
