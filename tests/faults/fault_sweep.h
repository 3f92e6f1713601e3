#pragma once

// The fault sweep: a writer is run once with nothing armed to count its file operations of each
// kind, then once more per operation point (kind × n, n = 1 … count) on a fresh scene with that
// one operation failing. A check judges each faulted run against the unfaulted one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "library/library_format.h"
#include "platform/file_faults.h"
#include "platform/little_endian.h"
#include "support/temp_dir.h"

namespace vorl::test {

inline constexpr FileOp kFileOps[] = {FileOp::Open,  FileOp::Read, FileOp::Write,
                                      FileOp::Close, FileOp::Sync, FileOp::Rename};

inline const char* OpName(FileOp op) {
  switch (op) {
    case FileOp::Open:
      return "Open";
    case FileOp::Read:
      return "Read";
    case FileOp::Write:
      return "Write";
    case FileOp::Close:
      return "Close";
    case FileOp::Sync:
      return "Sync";
    case FileOp::Rename:
      return "Rename";
  }
  return "?";
}

// How a faulted run ended, as its check judged it.
enum class Verdict {
  Failed,     // reported to the user, naming the file; what the writer owns is as it was (or, for
              // new files, consistent)
  Partial,    // reported with the file's name and how far it got (an in-place rewrite)
  Completed,  // the fault did not matter: the result equals the unfaulted run's
  CompletedAndTold,  // the operation went through; a later step failed and told the user
  Tolerated,         // finished with the documented difference (an unreadable placement file)
  Wrong,             // anything else; the check has already added a failure
};

inline const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Failed:
      return "failed+told";
    case Verdict::Partial:
      return "partial+told";
    case Verdict::Completed:
      return "completed";
    case Verdict::CompletedAndTold:
      return "completed+later-step-told";
    case Verdict::Tolerated:
      return "tolerated";
    case Verdict::Wrong:
      return "WRONG";
  }
  return "?";
}

// Runs the sweep. makeScene() builds a fresh fixture (not counted); run(scene) is the operation,
// with the armed fault around it; checkReference judges the unfaulted run; check judges one
// faulted run against it. Prints one line per sweep: the points tried per kind and their verdicts.
template <typename Scene>
void SweepWriter(const std::string& name, const std::function<std::unique_ptr<Scene>()>& makeScene,
                 const std::function<void(Scene&)>& run,
                 const std::function<void(Scene&)>& checkReference,
                 const std::function<Verdict(FileOp, int64_t, Scene&, Scene&)>& check) {
  // Hundreds of runs: their flushes are counted and failed as armed, but not waited for.
  FileFaults::SkipFlushes(true);
  struct FlushesBack {
    ~FlushesBack() { FileFaults::SkipFlushes(false); }
  } flushesBack;
  const std::unique_ptr<Scene> reference = makeScene();
  FileFaults::Disarm();
  run(*reference);
  int64_t counts[std::size(kFileOps)] = {};
  for (const FileOp op : kFileOps) counts[static_cast<int>(op)] = FileFaults::Count(op);
  FileFaults::Disarm();
  {
    SCOPED_TRACE(name + ", unfaulted");
    checkReference(*reference);
  }
  EXPECT_GT(std::accumulate(std::begin(counts), std::end(counts), int64_t{0}), 0)
      << name << ": the seam sees none of its file operations";

  std::string line = "[sweep] " + name + ":";
  for (const FileOp op : kFileOps) {
    const int64_t count = counts[static_cast<int>(op)];
    std::map<Verdict, int> verdicts;
    for (int64_t n = 1; n <= count; ++n) {
      SCOPED_TRACE(name + ", " + OpName(op) + " #" + std::to_string(n) + " of " +
                   std::to_string(count));
      const std::unique_ptr<Scene> scene = makeScene();
      FileFaults::Arm(op, n);
      run(*scene);
      const int64_t reached = FileFaults::Count(op);
      FileFaults::Disarm();
      EXPECT_GE(reached, n) << "the armed operation was never reached";
      ++verdicts[check(op, n, *scene, *reference)];
    }
    line += std::string(" ") + OpName(op) + " " + std::to_string(count);
    if (!verdicts.empty()) {
      line += " (";
      bool first = true;
      for (const auto& [verdict, times] : verdicts) {
        line += (first ? "" : ", ") + std::to_string(times) + " " + VerdictName(verdict);
        first = false;
      }
      line += ")";
    }
    line += ";";
  }
  std::cout << line << '\n';
}

// Whether a message names a file of the scene's folder.
inline bool NamesFileIn(const std::string& message, const std::string& folder) {
  return message.find(folder + "/") != std::string::npos;
}

// Every regular file under folder, by its path relative to folder, with its bytes.
inline std::map<std::string, Bytes> TreeFiles(const std::string& folder) {
  std::map<std::string, Bytes> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) {
      files[std::filesystem::relative(it->path(), folder).string()] =
          ReadFileBytes(it->path().string());
    }
  }
  return files;
}

// The record offsets an index file holds (after its header).
inline std::vector<int64_t> IndexEntries(const Bytes& index, int type) {
  std::vector<int64_t> entries;
  const auto header = static_cast<size_t>(LayoutOf(type).IndexHeaderSize);
  for (size_t at = header; at + 4 <= index.size(); at += 4)
    entries.push_back(LoadLE<uint32_t>(&index[at]));
  return entries;
}

// New library and index files that a build or a stop left behind are consistent when they are
// the headers and the first k records and entries of the complete ones (or both empty, when even
// the headers could not be written). Returns k, or -1 (with a failure added) otherwise.
inline int64_t ConsistentPrefix(const Bytes& library, const Bytes& index, const Bytes& fullLibrary,
                                const Bytes& fullIndex, int type) {
  if (library.empty() && index.empty()) return 0;
  const LibraryLayout layout = LayoutOf(type);
  const auto indexHeader = static_cast<size_t>(layout.IndexHeaderSize);
  const std::vector<int64_t> entries = IndexEntries(fullIndex, type);
  const bool indexPrefix = index.size() >= indexHeader && index.size() <= fullIndex.size() &&
                           (index.size() - indexHeader) % 4 == 0 &&
                           std::equal(index.begin(), index.end(), fullIndex.begin());
  EXPECT_TRUE(indexPrefix) << "the index file is not a whole prefix of the complete one ("
                           << index.size() << " of " << fullIndex.size() << " bytes)";
  if (!indexPrefix) return -1;
  const size_t k = (index.size() - indexHeader) / 4;
  const size_t libraryEnd =
      k < entries.size() ? static_cast<size_t>(entries[k]) : fullLibrary.size();
  const bool libraryPrefix = library.size() == libraryEnd &&
                             std::equal(library.begin(), library.end(), fullLibrary.begin());
  EXPECT_TRUE(libraryPrefix) << "the library file does not end with its " << k
                             << "th complete record (" << library.size() << " bytes, expected "
                             << libraryEnd << ")";
  return libraryPrefix ? static_cast<int64_t>(k) : -1;
}

// A build that could not read one placement file gives that record placement 0, 0 and finishes:
// true when the files equal the complete ones but for exactly one record's placement, zeroed.
inline bool OnePlacementZeroed(const Bytes& library, const Bytes& index, const Bytes& fullLibrary,
                               const Bytes& fullIndex, int type) {
  if (index != fullIndex || library.size() != fullLibrary.size()) return false;
  Bytes expected = fullLibrary;
  int zeroed = 0;
  for (const int64_t offset : IndexEntries(fullIndex, type)) {
    const auto at = static_cast<std::ptrdiff_t>(offset) + 4;
    if (static_cast<size_t>(at) + 4 > library.size()) return false;
    if (!std::equal(library.begin() + at, library.begin() + at + 4, fullLibrary.begin() + at)) {
      ++zeroed;
      std::fill(expected.begin() + at, expected.begin() + at + 4, 0);
    }
  }
  return zeroed == 1 && library == expected;
}

}  // namespace vorl::test
