#include "platform/file_faults.h"

#include <utility>

namespace vorl {

namespace {

constexpr int kOps = 6;

struct Armed {
  bool Active = false;
  FileOp Op = FileOp::Open;
  int64_t Target = 0;
  int64_t Counts[kOps] = {};
};

struct Trace {
  bool Active = false;
  std::vector<FileEvent> Events;
};

Armed& State() {
  static Armed state;
  return state;
}

Trace& Traced() {
  static Trace trace;
  return trace;
}

}  // namespace

void FileFaults::Arm(FileOp op, int64_t n) { State() = Armed{true, op, n, {}}; }

void FileFaults::Disarm() { State() = Armed{}; }

bool FileFaults::Fail(FileOp op, const std::string& path) {
  Armed& state = State();
  const int64_t count = ++state.Counts[static_cast<int>(op)];
  if (Trace& trace = Traced(); trace.Active) trace.Events.push_back({op, path});
  return state.Active && state.Op == op && count == state.Target;
}

int64_t FileFaults::Count(FileOp op) { return State().Counts[static_cast<int>(op)]; }

namespace {
bool gSkipFlushes = false;
}  // namespace

void FileFaults::SkipFlushes(bool skip) { gSkipFlushes = skip; }

bool FileFaults::FlushesSkipped() { return gSkipFlushes; }

void FileFaults::StartTrace() { Traced() = Trace{true, {}}; }

std::vector<FileEvent> FileFaults::TakeTrace() {
  std::vector<FileEvent> events = std::move(Traced().Events);
  Traced() = Trace{};
  return events;
}

}  // namespace vorl
