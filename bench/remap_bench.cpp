// Times the colour rewrite of every image of a 65,535-record library (1–120 × 1–120 pixels,
// about 240 MB) against a minimal reference doing the same I/O in the same run: a plain chunked
// pass of a 256-entry lookup table over the whole file (read a chunk, translate every byte, write
// the chunk back). Warm page cache. Once with a 1-entry mapping, once with a 256-entry mapping.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "colour/library_remap.h"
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
constexpr int kRuns = 7;
constexpr size_t kReferenceChunk = size_t{1} << 20;

// Seeded record sizes of 1–120 × 1–120 with random pixel bytes, written with plain writes; the
// file's dirty pages are flushed so that writeback does not run into the timings.
void MakeLibrary(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Die("cannot create " + path);
  const LibraryLayout layout = LayoutOf(kLibraryType);
  std::vector<uint8_t> header(static_cast<size_t>(layout.LibraryHeaderSize), 0);
  header[0] = kType2Mark;
  StoreLE<uint32_t>(header.data() + kImageCountOffset, kRecords);
  if (::write(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size())) {
    Die("write failed");
  }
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
    if (::write(fd, record.data(), 12 + pixels) != static_cast<ssize_t>(12 + pixels)) {
      Die("write failed");
    }
  }
  ::fdatasync(fd);
  ::close(fd);
}

// The reference: the whole file in 1 MiB chunks, every byte through the table, every chunk
// written back.
void ReferencePass(const std::string& path, const MappingTable& table) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) Die("cannot open " + path);
  std::vector<uint8_t> chunk(kReferenceChunk);
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), at);
    if (got < 0) Die("read failed");
    if (got == 0) break;
    for (ssize_t i = 0; i < got; ++i)
      chunk[static_cast<size_t>(i)] = table[chunk[static_cast<size_t>(i)]];
    if (::pwrite(fd, chunk.data(), static_cast<size_t>(got), at) != got) Die("write failed");
    at += got;
  }
  ::close(fd);
}

void Remap(const std::string& path, const LibraryIndex& index, const ColourMapping& mapping) {
  const RemapResult result =
      RemapLibrary(path, kLibraryType, index.Offsets, 0, index.LastIndex, mapping);
  if (!result.Outcome) Die(result.Outcome.Message());
}

// Runs ours and the reference kRuns times each, alternating which goes first; medians.
// mappingOf(run) gives each run's mapping, so that a 1-entry mapping finds its value again.
template <typename MappingOf>
void Compare(const char* what, const std::string& path, const LibraryIndex& index,
             MappingOf mappingOf) {
  std::vector<double> ours;
  std::vector<double> reference;
  for (int run = 0; run < kRuns; ++run) {
    const ColourMapping mapping = mappingOf(run);
    const MappingTable table = BuildMappingTable(mapping);
    for (int turn = 0; turn < 2; ++turn) {
      const bool oursNow = (run + turn) % 2 == 0;
      const Clock::time_point start = Clock::now();
      if (oursNow) {
        Remap(path, index, mapping);
      } else {
        ReferencePass(path, table);
      }
      (oursNow ? ours : reference).push_back(Seconds(Clock::now() - start));
    }
  }
  const double a = Median(ours);
  const double b = Median(reference);
  std::printf("remap %s: %.2f s  reference %.2f s  ratio %.2f\n", what, a, b, a / b);
  std::fflush(stdout);
}

}  // namespace

int main() {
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

  // Warm the page cache (and the allocator) once.
  ReferencePass(path, BuildMappingTable(ColourMapping{}));

  // 7 → 200 and back, turn about: every run has about 2 in 256 bytes to change.
  Compare("1 entry", path, index, [](int run) {
    ColourMapping mapping;
    if (run % 2 == 0) {
      mapping.Add(7, 200);
    } else {
      mapping.Add(200, 7);
    }
    return mapping;
  });
  Compare("256 entries", path, index, [](int) {
    ColourMapping mapping;
    for (int v = 0; v < 256; ++v)
      mapping.Add(static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v));
    return mapping;
  });
  return 0;
}
