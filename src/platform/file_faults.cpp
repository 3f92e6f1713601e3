/*
 * Counts file operations by kind in process-wide atomics and tells the caller when the armed one
 * comes up. Arm and Disarm both go through Reset, which restarts the counts but leaves the trace
 * and the flush switch alone. Fail counts, logs to the mutex-guarded trace while that is on, and
 * gives the verdict in one call.
 */
#include "platform/file_faults.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace vorl {

namespace {

// One slot per FileOp value, Open (0) to Rename (5); a kind added there needs a larger kOps, or
// its index runs past Counts.
constexpr int kOps = 6;

// Counted from any thread: an edit reads on one thread and writes on another, each kind of
// operation staying on one thread, so that the n-th of a kind is still the same operation in
// every run.
struct Armed {
  std::atomic<bool> Active{false};
  std::atomic<int> Op{0};
  std::atomic<int64_t> Target{0};
  std::atomic<int64_t> Counts[kOps] = {};
};

struct Trace {
  std::atomic<bool> Active{false};
  std::mutex Lock;
  std::vector<FileEvent> Events;
};

// Built on first use, so Fail also works when called during another file's static initialisation.
Armed& State() {
  static Armed state;
  return state;
}

Trace& Traced() {
  static Trace trace;
  return trace;
}

void Reset(bool active, FileOp op, int64_t n) {
  Armed& state = State();
  state.Active = false;
  for (std::atomic<int64_t>& count : state.Counts) count = 0;
  state.Op = static_cast<int>(op);
  state.Target = n;
  state.Active = active;
}

std::atomic<bool> gSkipFlushes{false};

}  // namespace

void FileFaults::Arm(FileOp op, int64_t n) { Reset(true, op, n); }

void FileFaults::Disarm() { Reset(false, FileOp::Open, 0); }

bool FileFaults::Fail(FileOp op, const std::string& path) {
  Armed& state = State();
  // fetch_add returns the old value, so the first operation gets 1: after Arm(FileOp::Write, 3)
  // the third write matches, and the fourth, at 4, passes.
  const int64_t count =
      state.Counts[static_cast<int>(op)].fetch_add(1, std::memory_order_relaxed) + 1;
  if (Trace& trace = Traced(); trace.Active.load(std::memory_order_relaxed)) {
    const std::lock_guard<std::mutex> hold(trace.Lock);
    trace.Events.push_back({op, path});
  }
  return state.Active.load(std::memory_order_relaxed) && state.Op == static_cast<int>(op) &&
         count == state.Target;
}

int64_t FileFaults::Count(FileOp op) { return State().Counts[static_cast<int>(op)]; }

void FileFaults::SkipFlushes(bool skip) { gSkipFlushes = skip; }

bool FileFaults::FlushesSkipped() { return gSkipFlushes.load(std::memory_order_relaxed); }

void FileFaults::StartTrace() {
  Trace& trace = Traced();
  const std::lock_guard<std::mutex> hold(trace.Lock);
  trace.Events.clear();
  trace.Active = true;
}

std::vector<FileEvent> FileFaults::TakeTrace() {
  Trace& trace = Traced();
  const std::lock_guard<std::mutex> hold(trace.Lock);
  trace.Active = false;
  return std::exchange(trace.Events, {});
}

}  // namespace vorl
