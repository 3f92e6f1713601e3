// Times a whole-library Colour Replace recorded in the undo journal, and its undo, redo and the
// restore after a crash, against a plain pass over the same file in the same run: a 65,535-record
// library (1–120 × 1–120 pixels of random values, about 240 MB), so that every block is rewritten
// and journaled. Three mappings:
//   - every value to another (255 − v): the journal keeps no pixel bytes, only a hash per sector;
//   - one colour to another (1 → 2): it keeps the pixels that were 1 or 2;
//   - sixteen values to each of 16 (v → v & 0xF0): no pixel can be told back, so it keeps the
//     pixel bytes themselves, 240 MB to the disk: the most a Colour Replace journals.
// Warm page cache. The journal lives in the same file system as the library and is flushed to the
// disk before the chunks it notes are written, which the rewrite alone does not do. Every run
// starts with nothing left to write back. The rewrite followed by a flush of the library is printed
// too, as the cost of making the bare rewrite durable.
//
// The plain pass is the floor everything is held against: read 1 MiB, translate it through the
// 256-entry table, write it back, nothing else (no walk of the records, no journal). For the
// merging mapping, whose journal holds the former bytes themselves, a second plain pass also writes
// the former bytes to another file and flushes that once at the end.
//
// None of the four waits for the library to reach the disk (see JournalEntry::OnlyTranslated):
// each marks the entry unsettled, and the library is flushed and the entry settled by the next
// action, or when the program lets go of the library (Journal::Settle). After the undo and the
// restore that settle is timed apart, and the two together are printed against the plain pass
// followed by a flush of the library: the time until their writes are on the disk.
//
// Undo and redo are timed right after the journaled rewrite of the same round, each from opening
// the journal (as `vorl-wil undo` does); the restore is that of a rewrite cut short after its last
// chunk was written and before it was marked done (the entry left unfinished), from opening the
// journal to the end of the roll-back. Each round times every contender once, in an order that
// turns, after an untimed round of them all; each ratio printed is the median of the rounds'
// ratios.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "colour/colour_mapping.h"
#include "colour/library_remap.h"
#include "journal/journal.h"
#include "library/library_file.h"
#include "library/library_format.h"
#include "library/library_index.h"
#include "library/library_walk.h"
#include "platform/little_endian.h"

namespace {

using namespace vorl;
using namespace vorl::bench;

constexpr int kLibraryType = 2;
constexpr int kRecords = 65535;
constexpr int kRuns = 7;  // rounds, unless --rounds says otherwise
constexpr size_t kPlainChunk = size_t{1} << 20;

// The processor time (user and system) this process has used, in seconds: beside the time on the
// clock, a measure that other work on a busy machine hardly moves (waits for the disk are not in
// it; the clock times are).
double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
// The processor time of the last timed run (Run, RunStep, RunPlain).
double gLastCpu = 0;
// The time the settle after the last RunStep took (the flush of the library, the entry's mark).
double gLastSettle = 0;

// The contenders, each timed once a round.
enum Kind : int {
  kAlone = 0,        // the rewrite alone
  kJournaled = 1,    // recorded in the journal
  kSynced = 2,       // the rewrite, then the library flushed
  kPlain = 3,        // the plain pass: read 1 MiB, translate, write back
  kPlainCopy = 4,    // the plain pass, the former bytes also written to a second file, flushed once
  kUndo = 5,         // the journaled rewrite undone (timed right after it)
  kRedo = 6,         // and redone
  kRestore = 7,      // a journaled rewrite left unfinished, rolled back
  kPlainSynced = 8,  // the plain pass, then the library flushed
  kKinds = 9,
};

void MakeLibrary(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Die("cannot create " + path);
  std::vector<uint8_t> header(static_cast<size_t>(LayoutOf(kLibraryType).LibraryHeaderSize), 0);
  header[0] = kType2Mark;
  StoreLE<uint32_t>(header.data() + kImageCountOffset, kRecords);
  std::vector<uint8_t> bytes = header;
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> side(1, 120);
  std::vector<uint8_t> record(12 + 120 * 120 + 8);
  for (int k = 0; k < kRecords; ++k) {
    const RecordHead head{static_cast<uint16_t>(side(random)), static_cast<uint16_t>(side(random)),
                          0, 0};
    const size_t pixels = size_t{head.Width} * head.Height;
    EncodeRecordHead(head, record.data());
    std::fill(record.begin() + 8, record.begin() + 12, 0);
    for (size_t at = 0; at < pixels; at += 8) {
      const uint64_t bits = random();
      for (size_t b = 0; b < 8; ++b) record[12 + at + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
    bytes.insert(bytes.end(), record.begin(), record.begin() + static_cast<long>(12 + pixels));
  }
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    Die("write failed");
  }
  ::fdatasync(fd);
  ::close(fd);
}

struct Case {
  const char* Name;
  ColourMapping Mapping;
};

std::vector<Case> Cases() {
  Case reversing{"every value to another (255 - v)", {}};
  Case single{"one colour to another (1 -> 2)", {}};
  Case merging{"16 values to one, 16 times (v -> v & 0xF0)", {}};
  for (int v = 0; v < 256; ++v) {
    reversing.Mapping.Add(static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v));
    merging.Mapping.Add(static_cast<uint8_t>(v), static_cast<uint8_t>(v & 0xF0));
  }
  single.Mapping.Add(1, 2);
  return {reversing, single, merging};
}

// Puts the library's first bytes back in place (untimed), so that every run rewrites the same
// bytes.
void Restore(const std::string& path, const std::vector<uint8_t>& pristine) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 ||
      ::pwrite(fd, pristine.data(), pristine.size(), 0) != static_cast<ssize_t>(pristine.size())) {
    Die("cannot restore " + path);
  }
  ::close(fd);
}

// The plain pass over the whole file; with `copyPath`, the former bytes of each chunk are also
// appended to a new file, which is flushed once at the end and then (untimed) takes the place of
// the copy the run before made; with `flush`, the library is flushed at the end. The copy of the
// run before is kept until then, as the journal keeps an edit's entry while the next edit writes
// its own: each writes its bytes into memory the system has to find anew, not into the pages a
// file it has just cut short gave up.
double RunPlain(const std::string& path, const MappingTable& table, const std::string& copyPath,
                bool flush = false) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) Die("cannot open " + path);
  int copy = -1;
  const std::string nextCopy = copyPath + ".next";
  if (!copyPath.empty()) {
    copy = ::open(nextCopy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (copy < 0) Die("cannot create " + nextCopy);
  }
  std::vector<uint8_t> chunk(kPlainChunk);
  ::fdatasync(fd);  // untimed, as for the other contenders
  ::sync();
  const double cpu = CpuSeconds();
  const Clock::time_point start = Clock::now();
  for (off_t at = 0;; at += static_cast<off_t>(kPlainChunk)) {
    const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), at);
    if (got < 0) Die("read failed");
    if (got == 0) break;
    const auto size = static_cast<size_t>(got);
    if (copy >= 0 && ::write(copy, chunk.data(), size) != got) Die("copy failed");
    for (size_t i = 0; i < size; ++i) chunk[i] = table[chunk[i]];
    if (::pwrite(fd, chunk.data(), size, at) != got) Die("write failed");
  }
  if (copy >= 0 && ::fdatasync(copy) != 0) Die("flush failed");
  if (flush && ::fdatasync(fd) != 0) Die("flush failed");
  const double seconds = Seconds(Clock::now() - start);
  gLastCpu = CpuSeconds() - cpu;
  if (copy >= 0) {
    ::close(copy);
    if (::rename(nextCopy.c_str(), copyPath.c_str()) != 0) Die("cannot rename " + nextCopy);
  }
  ::close(fd);
  return seconds;
}

// kind kAlone, kJournaled or kSynced (see Kind). `finish` false: a journaled rewrite is left
// unfinished, as a crash after its last write would leave it (untimed use).
double Run(int kind, const std::string& path, const LibraryIndex& index, const std::string& state,
           const ColourMapping& mapping, bool finish = true) {
  FileStream library;
  if (!library.Open(path, FileMode::ReadWrite)) Die("cannot open " + path);
  Journal journal;
  if (kind == kJournaled && !journal.Open(library, {1, int64_t{1} << 30}, state)) Die("no journal");
  // Untimed: what the run before left for the disk to write goes now, so that no run pays for
  // another's write-back.
  if (!library.Sync()) Die("sync failed");
  ::sync();
  const double cpu = CpuSeconds();
  const Clock::time_point start = Clock::now();
  if (kind == kJournaled && !journal.Begin(library, EditKind::ColourReplace, "bench"))
    Die("begin failed");
  const RemapResult result = RemapLibrary(library, kLibraryType, index.Offsets, 0, index.LastIndex,
                                          mapping, nullptr, journal.Log());
  if (!result.Outcome) Die(result.Outcome.Message());
  if (!finish) return 0;  // the journal and the library are closed as a killed process leaves them
  if (kind == kJournaled && !journal.Finish(library)) Die("finish failed");
  if (kind == kSynced && !library.Sync()) Die("sync failed");
  const double seconds = Seconds(Clock::now() - start);
  gLastCpu = CpuSeconds() - cpu;
  return seconds;
}

// kind kUndo, kRedo or kRestore: opens the library and its journal and takes the step, as
// `vorl-wil undo` or `redo` does (a restore is what either does with an unfinished entry).
double RunStep(int kind, const std::string& path, const std::string& state) {
  {
    FileStream library;
    if (!library.Open(path, FileMode::ReadWrite) || !library.Sync()) Die("cannot open " + path);
  }
  ::sync();
  const double cpu = CpuSeconds();
  const Clock::time_point start = Clock::now();
  FileStream library;
  if (!library.Open(path, FileMode::ReadWrite)) Die("cannot open " + path);
  Journal journal;
  if (!journal.Open(library, {1, int64_t{1} << 30}, state)) Die("no journal");
  Status done;
  if (kind == kRestore) {
    if (journal.Interrupted() == nullptr) Die("no unfinished entry to restore");
    done = journal.RollBack(library);
  } else {
    done = kind == kUndo ? journal.Undo(library) : journal.Redo(library);
  }
  if (!done) Die(done.Message());
  const double seconds = Seconds(Clock::now() - start);
  gLastCpu = CpuSeconds() - cpu;
  const Clock::time_point settling = Clock::now();
  if (!journal.Settle(library)) Die("settle failed");
  gLastSettle = Seconds(Clock::now() - settling);
  if (!library.Close()) Die("close failed");
  return seconds;
}

}  // namespace

// `bench_journal --only N [STEP]` (N: 0, 1 or 2, the mappings in the order above; STEP: edit, the
// default, undo, redo, restore, or plain or alone for the plain pass or the rewrite alone) runs
// just that step of that mapping, three times (or --rounds times), and prints its times: a run to
// profile on its own (the steps before it, untimed, are in a profile too).
// `--rounds N` before them sets the number of rounds (7).
int main(int argc, char** argv) {
  int rounds = 0;  // kRuns, or 3 with --only
  if (argc >= 3 && std::string(argv[1]) == "--rounds") {
    rounds = std::max(1, std::atoi(argv[2]));
    argc -= 2;
    argv += 2;
  }
  int only = -1;
  std::string step = "edit";
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--only") {
    only = std::atoi(argv[2]);
    if (argc == 4) step = argv[3];
  }
  if ((argc != 1 && (only < 0 || only > 2)) ||
      (step != "edit" && step != "undo" && step != "redo" && step != "restore" && step != "plain" &&
       step != "alone")) {
    Die("usage: bench_journal [--rounds N] [--only 0|1|2 [edit|undo|redo|restore|plain|alone]]");
  }
  ScratchFolder folder;
  const std::string path = folder.File("bench.wil");
  MakeLibrary(path);
  LibraryIndex index;
  {
    FileStream library;
    int type = 0;
    if (!OpenLibraryStream(path, FileMode::Read, library, type) ||
        !WalkLibrary(library, type, index) || index.LastIndex != kRecords - 1) {
      Die("cannot walk " + path);
    }
  }
  struct stat info {};
  ::stat(path.c_str(), &info);
  std::printf("library: %d records, %.0f MB\n", kRecords, static_cast<double>(info.st_size) / 1e6);
  const std::string state = folder.File("state");
  const std::vector<Case> cases = Cases();
  std::vector<uint8_t> pristine(static_cast<size_t>(info.st_size));
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 ||
        ::pread(fd, pristine.data(), pristine.size(), 0) != static_cast<ssize_t>(pristine.size())) {
      Die("cannot read " + path);
    }
    ::close(fd);
  }
  if (only >= 0) {  // no warm-up run: a profile then holds only the runs asked for
    const Case& each = cases[static_cast<size_t>(only)];
    for (int round = 0; round < (rounds > 0 ? rounds : 3); ++round) {
      Restore(path, pristine);
      double seconds = 0;
      if (step == "plain") {
        seconds = RunPlain(path, BuildMappingTable(each.Mapping), std::string());
      } else if (step == "alone") {
        seconds = Run(kAlone, path, index, state, each.Mapping);
      } else if (step == "edit") {
        seconds = Run(kJournaled, path, index, state, each.Mapping);
      } else if (step == "restore") {
        Run(kJournaled, path, index, state, each.Mapping, false);
        seconds = RunStep(kRestore, path, state);
      } else {
        Run(kJournaled, path, index, state, each.Mapping);
        if (step == "redo") RunStep(kUndo, path, state);
        seconds = RunStep(step == "undo" ? kUndo : kRedo, path, state);
      }
      std::printf("%s, %s: %.3f s (processor %.3f s)\n", step.c_str(), each.Name, seconds,
                  gLastCpu);
    }
    return 0;
  }
  if (rounds == 0) rounds = kRuns;
  Run(kAlone, path, index, state, cases[0].Mapping);  // warm the page cache

  const std::string copyPath = folder.File("former");
  for (size_t c = 0; c < cases.size(); ++c) {
    const Case& each = cases[c];
    const MappingTable table = BuildMappingTable(each.Mapping);
    const bool withCopy = c == 2;  // the merging mapping, whose journal keeps the former bytes
    // kJournaled stands for the rewrite followed by its undo and redo.
    std::vector<int> kinds = {kAlone, kJournaled, kSynced, kPlain, kRestore, kPlainSynced};
    if (withCopy) kinds.push_back(kPlainCopy);
    std::vector<double> times[kKinds];
    std::vector<double> ratios[kKinds];     // against the plain pass
    std::vector<double> cpuRatios[kKinds];  // the same in processor time
    std::vector<double> aloneRatios;
    std::vector<double> syncedRatios;
    std::vector<double> copyRatios;
    std::vector<double> cpuCopyRatios;
    std::vector<double> settles[kKinds];
    std::vector<double> durableRatios[kKinds];  // with the settle, against the plain pass + flush
    // Round -1 is untimed: each contender runs once first, so that none is timed while it first
    // touches its own buffers (the journaled rewrite's first run took some 5,000 page faults that
    // later runs did not, and a fault can cost more than 10 µs in a virtual machine).
    for (int round = -1; round < rounds; ++round) {
      double now[kKinds] = {};
      double cpu[kKinds] = {};
      for (size_t turn = 0; turn < kinds.size(); ++turn) {
        const int kind = kinds[(static_cast<size_t>(round + 1) + turn) % kinds.size()];
        Restore(path, pristine);
        if (kind == kPlain || kind == kPlainCopy || kind == kPlainSynced) {
          now[kind] = RunPlain(path, table, kind == kPlainCopy ? copyPath : std::string(),
                               kind == kPlainSynced);
          cpu[kind] = gLastCpu;
        } else if (kind == kRestore) {
          Run(kJournaled, path, index, state, each.Mapping, false);
          now[kind] = RunStep(kRestore, path, state);
          cpu[kind] = gLastCpu;
          if (round >= 0) settles[kRestore].push_back(gLastSettle);
        } else {
          now[kind] = Run(kind, path, index, state, each.Mapping);
          cpu[kind] = gLastCpu;
          if (kind == kJournaled) {
            now[kUndo] = RunStep(kUndo, path, state);
            cpu[kUndo] = gLastCpu;
            if (round >= 0) settles[kUndo].push_back(gLastSettle);
            now[kRedo] = RunStep(kRedo, path, state);
            cpu[kRedo] = gLastCpu;
            if (round >= 0) {
              times[kUndo].push_back(now[kUndo]);
              times[kRedo].push_back(now[kRedo]);
            }
          }
        }
        if (round >= 0) times[kind].push_back(now[kind]);
      }
      if (round < 0) continue;
      for (int kind : {kJournaled, kUndo, kRedo, kRestore}) {
        ratios[kind].push_back(now[kind] / now[kPlain]);
        cpuRatios[kind].push_back(cpu[kind] / cpu[kPlain]);
      }
      for (int kind : {kUndo, kRestore}) {
        durableRatios[kind].push_back((now[kind] + settles[kind].back()) / now[kPlainSynced]);
      }
      aloneRatios.push_back(now[kJournaled] / now[kAlone]);
      syncedRatios.push_back(now[kJournaled] / now[kSynced]);
      if (withCopy) {
        copyRatios.push_back(now[kJournaled] / now[kPlainCopy]);
        cpuCopyRatios.push_back(cpu[kJournaled] / cpu[kPlainCopy]);
      }
    }
    std::printf("colour replace, whole library, %s:\n", each.Name);
    std::printf("  plain pass (read 1 MiB, translate, write back) %.3f s\n", Median(times[kPlain]));
    std::printf("  journaled %.3f s  ratio to the plain pass %.2f\n", Median(times[kJournaled]),
                Median(ratios[kJournaled]));
    if (withCopy) {
      std::printf(
          "  plain pass + former bytes to a second file, flushed once %.3f s  journaled: ratio "
          "%.2f\n",
          Median(times[kPlainCopy]), Median(copyRatios));
    }
    std::printf(
        "  undo %.3f s  ratio %.2f   redo %.3f s  ratio %.2f   restore %.3f s  ratio %.2f\n",
        Median(times[kUndo]), Median(ratios[kUndo]), Median(times[kRedo]), Median(ratios[kRedo]),
        Median(times[kRestore]), Median(ratios[kRestore]));
    std::printf(
        "  until on disk (+ the settle the next action does: undo %.3f s, restore %.3f s), "
        "against the plain pass and a flush of the library (%.3f s): undo %.2f  restore %.2f\n",
        Median(settles[kUndo]), Median(settles[kRestore]), Median(times[kPlainSynced]),
        Median(durableRatios[kUndo]), Median(durableRatios[kRestore]));
    std::printf(
        "  processor time against the plain pass's: journaled %.2f  undo %.2f  redo %.2f  "
        "restore %.2f\n",
        Median(cpuRatios[kJournaled]), Median(cpuRatios[kUndo]), Median(cpuRatios[kRedo]),
        Median(cpuRatios[kRestore]));
    if (withCopy) {
      std::printf("  processor time, journaled against the plain pass + copy: %.2f\n",
                  Median(cpuCopyRatios));
    }
    std::printf(
        "  journaled against the rewrite alone (%.3f s): %.2f; against it + flush (%.3f s): "
        "%.2f\n",
        Median(times[kAlone]), Median(aloneRatios), Median(times[kSynced]), Median(syncedRatios));
    std::fflush(stdout);
  }
  return 0;
}
