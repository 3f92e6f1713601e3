#pragma once

#include <cstdint>

namespace vorl {

enum class FileOp { Open, Read, Write, Close };

// A test seam: makes the n-th file operation of a kind fail (counted from 1 after Arm) as the
// system would, with EIO. Disarmed it costs one load per operation. Not thread-safe: the program
// does all its file work on one thread.
class FileFaults {
 public:
  // Fails the n-th operation of kind op from now on (n >= 1); every other one works.
  static void Arm(FileOp op, int64_t n);
  static void Disarm();
  // Counts an operation; true when this one is to fail.
  static bool Fail(FileOp op);
  // How many operations of a kind ran since the last Arm or Disarm.
  static int64_t Count(FileOp op);
};

}  // namespace vorl
