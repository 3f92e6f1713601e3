#include "platform/file_faults.h"

namespace vorl {

namespace {

struct Armed {
  bool Active = false;
  FileOp Op = FileOp::Open;
  int64_t Target = 0;
  int64_t Counts[4] = {0, 0, 0, 0};
};

Armed& State() {
  static Armed state;
  return state;
}

}  // namespace

void FileFaults::Arm(FileOp op, int64_t n) { State() = Armed{true, op, n, {0, 0, 0, 0}}; }

void FileFaults::Disarm() { State() = Armed{}; }

bool FileFaults::Fail(FileOp op) {
  Armed& state = State();
  const int64_t count = ++state.Counts[static_cast<int>(op)];
  return state.Active && state.Op == op && count == state.Target;
}

int64_t FileFaults::Count(FileOp op) { return State().Counts[static_cast<int>(op)]; }

}  // namespace vorl
