// Times opening a library (the walk that indexes every record) against two minimal references
// doing the same job in the same run: a plain 8-byte pread per record head, and a plain chunked
// sequential read of the whole file that walks the heads in memory. Warm and cold page cache.
// Also: peak memory growth when a 1 GB library is opened, writing the library, and loading every
// record into a picture against a plain pread of its pixels.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "library/library_file.h"
#include "library/library_format.h"
#include "library/library_walk.h"
#include "library/library_writer.h"
#include "library/record_loader.h"
#include "platform/little_endian.h"

namespace {

using namespace vorl;
using namespace vorl::bench;

constexpr int kLibraryType = 2;
constexpr int kRecords = 65535;
constexpr int kWarmRuns = 9;
constexpr int kColdRuns = 5;
constexpr int64_t kReferenceChunk = 1 << 20;

// Drops a file's clean pages from the page cache (dirty ones are written first).
void Evict(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die("cannot open " + path);
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Peak resident set size in KiB (VmHWM), reset where the kernel allows it.
int64_t PeakRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return -1;
}
void ResetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

int64_t FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Reference 1: one plain pread of the 8 head bytes per record.
int ReferencePerHead(const std::string& path, int type) {
  const LibraryLayout layout = LayoutOf(type);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die("cannot open " + path);
  const int64_t size = FileSize(path);
  int records = 0;
  for (int64_t at = layout.LibraryHeaderSize; at < size;) {
    uint8_t head[kRecordHeadBytes] = {};
    if (::pread(fd, head, kRecordHeadBytes, at) < 0) Die("read failed");
    ++records;
    at += layout.RecordHeaderSize + int64_t{LoadLE<uint16_t>(head)} * LoadLE<uint16_t>(head + 2);
  }
  ::close(fd);
  return records;
}

// Reference 2: the whole file read sequentially in large chunks, heads walked in memory.
int ReferenceChunked(const std::string& path, int type) {
  const LibraryLayout layout = LayoutOf(type);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die("cannot open " + path);
  std::vector<uint8_t> chunk(static_cast<size_t>(kReferenceChunk) + kRecordHeadBytes);
  int64_t chunkStart = 0;
  int64_t chunkLength = 0;
  int64_t next = layout.LibraryHeaderSize;  // next head's offset
  int records = 0;
  for (;;) {
    // Keep a head that straddles the chunk boundary: move the tail to the front.
    int64_t keep = 0;
    if (next < chunkStart + chunkLength) {
      keep = chunkStart + chunkLength - next;
      std::memmove(chunk.data(), chunk.data() + (next - chunkStart), static_cast<size_t>(keep));
      chunkStart = next;
    } else {
      chunkStart += chunkLength;
    }
    const ssize_t got = ::read(fd, chunk.data() + keep, static_cast<size_t>(kReferenceChunk));
    if (got < 0) Die("read failed");
    chunkLength = keep + got;
    if (got == 0) {
      if (next < chunkStart + chunkLength) ++records;  // a head cut short by the end
      break;
    }
    while (next + kRecordHeadBytes <= chunkStart + chunkLength) {
      const uint8_t* head = chunk.data() + (next - chunkStart);
      ++records;
      next +=
          layout.RecordHeaderSize + int64_t{LoadLE<uint16_t>(head)} * LoadLE<uint16_t>(head + 2);
    }
  }
  ::close(fd);
  return records;
}

struct Comparison {
  double Ours = 0;
  double PerHead = 0;
  double Chunked = 0;
};

// Runs the walk and both references `runs` times each and keeps the medians. The order rotates
// from run to run, so that none always follows the chunked pass that sweeps the CPU caches.
Comparison CompareOpen(const std::string& path, int runs, bool cold) {
  std::vector<double> times[3];
  int expected = -1;
  auto check = [&](int records) {
    if (expected < 0) expected = records;
    if (records != expected) Die("record counts differ");
  };
  LibraryIndex index;  // allocated once, as the window does; the walk clears it
  const std::function<void()> contenders[3] = {
      [&] {
        FileStream library;
        int type = 0;
        if (!OpenLibraryStream(path, FileMode::Read, library, type)) Die("cannot open " + path);
        if (!WalkLibrary(library, type, index)) Die("walk failed");
        check(index.LastIndex + 1);
      },
      [&] { check(ReferencePerHead(path, kLibraryType)); },
      [&] { check(ReferenceChunked(path, kLibraryType)); },
  };
  for (int run = 0; run < runs; ++run) {
    for (int turn = 0; turn < 3; ++turn) {
      const int which = (run + turn) % 3;
      if (cold) Evict(path);
      const Clock::time_point start = Clock::now();
      contenders[which]();
      times[which].push_back(Milliseconds(Clock::now() - start));
    }
  }
  return {Median(times[0]), Median(times[1]), Median(times[2])};
}

void PrintOpen(const char* what, const Comparison& c) {
  const double best = std::min(c.PerHead, c.Chunked);
  std::printf("%s: %.1f ms  reference(per-head) %.1f ms  reference(chunked) %.1f ms  ratio %.2f\n",
              what, c.Ours, c.PerHead, c.Chunked, c.Ours / best);
}

// Seeded random record sizes of 1–120 × 1–120 pixels and small placements.
std::vector<RecordHead> RandomHeads(int count) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> side(1, 120);
  std::uniform_int_distribution<int> place(-200, 200);
  std::vector<RecordHead> heads(static_cast<size_t>(count));
  for (RecordHead& head : heads) {
    head.Width = static_cast<uint16_t>(side(random));
    head.Height = static_cast<uint16_t>(side(random));
    head.PlacementX = static_cast<int16_t>(place(random));
    head.PlacementY = static_cast<int16_t>(place(random));
  }
  return heads;
}

std::vector<uint8_t> DemoHeader(int64_t length) {
  std::vector<uint8_t> header(static_cast<size_t>(length), 0);
  header[0] = kType2Mark;
  return header;
}

// Writes the library with the program's writer; returns the time taken.
double WriteWithWriter(const std::string& path, const std::vector<RecordHead>& heads) {
  const Clock::time_point start = Clock::now();
  FileStream out;
  if (!out.Open(path, FileMode::Create)) Die("cannot create " + path);
  std::vector<uint8_t> header = DemoHeader(LayoutOf(kLibraryType).LibraryHeaderSize);
  SetImageCount(header, static_cast<uint32_t>(heads.size()));
  if (!out.Write(header.data(), static_cast<int64_t>(header.size()))) Die("write failed");
  Bitmap8 picture;
  for (size_t k = 0; k < heads.size(); ++k) {
    picture.SetSize(heads[k].Width, heads[k].Height);
    if (!picture.Empty()) {
      std::memset(picture.Bits(), static_cast<uint8_t>(k),
                  static_cast<size_t>(picture.Stride()) * picture.Height());
    }
    int64_t offset = 0;
    if (!WriteRecord(out, kLibraryType, picture, heads[k].PlacementX, heads[k].PlacementY,
                     offset)) {
      Die("write failed");
    }
  }
  return Milliseconds(Clock::now() - start);
}

// Reference: the same bytes, each record assembled and written with one plain write().
double WriteReference(const std::string& path, const std::vector<RecordHead>& heads) {
  const Clock::time_point start = Clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Die("cannot create " + path);
  std::vector<uint8_t> header = DemoHeader(LayoutOf(kLibraryType).LibraryHeaderSize);
  StoreLE<uint32_t>(header.data() + kImageCountOffset, static_cast<uint32_t>(heads.size()));
  if (::write(fd, header.data(), header.size()) < 0) Die("write failed");
  std::vector<uint8_t> record(12 + 120 * 120);
  for (size_t k = 0; k < heads.size(); ++k) {
    const size_t count = size_t{heads[k].Width} * heads[k].Height;
    EncodeRecordHead(heads[k], record.data());
    std::memset(record.data() + 8, 0, 4);
    std::memset(record.data() + 12, static_cast<uint8_t>(k), count);
    if (::write(fd, record.data(), 12 + count) != static_cast<ssize_t>(12 + count)) {
      Die("write failed");
    }
  }
  ::close(fd);
  return Milliseconds(Clock::now() - start);
}

// Loads every record into a picture (warm cache) against a plain pread of its pixel bytes.
void CompareLoads(const std::string& path) {
  FileStream library;
  int type = 0;
  LibraryIndex index;
  if (!OpenLibraryStream(path, FileMode::Read, library, type) ||
      !WalkLibrary(library, type, index)) {
    Die("cannot open " + path);
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<double> ours;
  std::vector<double> reference;
  std::vector<uint8_t> buffer(size_t{2048} * 2048);
  uint64_t checksum = 0;
  for (int run = 0; run < kWarmRuns; ++run) {
    Clock::time_point start = Clock::now();
    Bitmap8 picture;
    for (int slot = 1; slot <= index.LastIndex + 1; ++slot) {
      if (!LoadRecordPicture(library, type, index, slot, false, picture)) Die("read failed");
      checksum += picture.Pixel(0, 0);
    }
    ours.push_back(Milliseconds(Clock::now() - start));

    start = Clock::now();
    const int64_t pixelsAfter = LayoutOf(type).RecordHeaderSize;
    for (int slot = 1; slot <= index.LastIndex + 1; ++slot) {
      const auto s = static_cast<size_t>(slot);
      const size_t count = static_cast<size_t>(index.Widths[s]) * index.Heights[s];
      if (::pread(fd, buffer.data(), count, index.Offsets[s] + pixelsAfter) < 0) Die("read failed");
      checksum += buffer[0];
    }
    reference.push_back(Milliseconds(Clock::now() - start));
  }
  ::close(fd);
  const double a = Median(ours);
  const double b = Median(reference);
  std::printf(
      "load %d records: %.1f ms (%.2f us each)  reference(pread pixels) %.1f ms  ratio %.2f"
      "  [checksum %llu]\n",
      index.LastIndex + 1, a, 1000.0 * a / (index.LastIndex + 1), b, a / b,
      static_cast<unsigned long long>(checksum % 1000));
}

// A sparse library: only the heads are written, the pixels are holes, so gigabytes cost nothing.
std::string MakeSparseLibrary(const std::string& path, const std::vector<RecordHead>& heads) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Die("cannot create " + path);
  const LibraryLayout layout = LayoutOf(kLibraryType);
  const std::vector<uint8_t> header = DemoHeader(layout.LibraryHeaderSize);
  if (::pwrite(fd, header.data(), header.size(), 0) < 0) Die("write failed");
  int64_t at = layout.LibraryHeaderSize;
  for (const RecordHead& head : heads) {
    uint8_t bytes[12] = {};
    EncodeRecordHead(head, bytes);
    if (::pwrite(fd, bytes, sizeof bytes, at) < 0) Die("write failed");
    at += layout.RecordHeaderSize + int64_t{head.Width} * head.Height;
  }
  if (::ftruncate(fd, at) != 0) Die("cannot size " + path);
  ::close(fd);
  return path;
}

// Large pictures only (sides 256–2048), and a library alternating empty 1 × 1 slots with
// pictures of 64–512 pixels a side: the shapes where reading heads one by one wins.
std::vector<RecordHead> LargeHeads(int count, bool withEmptySlots) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> large(256, 2048);
  std::uniform_int_distribution<int> medium(64, 512);
  std::vector<RecordHead> heads(static_cast<size_t>(count));
  for (size_t k = 0; k < heads.size(); ++k) {
    const bool empty = withEmptySlots && k % 2 == 1;
    const int width = empty ? 1 : (withEmptySlots ? medium(random) : large(random));
    const int height = empty ? 1 : (withEmptySlots ? medium(random) : large(random));
    heads[k] = RecordHead{static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0};
  }
  return heads;
}

}  // namespace

int main() {
  ScratchFolder folder;

  // Memory first, while the process is still small.
  {
    const std::string sparse = MakeSparseLibrary(
        folder.File("sparse.wil"), std::vector<RecordHead>(256, RecordHead{2048, 2048, 0, 0}));
    ResetPeakRss();
    const int64_t before = PeakRssKiB();
    const Clock::time_point start = Clock::now();
    int records = 0;
    {
      FileStream library;
      int type = 0;
      LibraryIndex index;
      if (!OpenLibraryStream(sparse, FileMode::Read, library, type) ||
          !WalkLibrary(library, type, index)) {
        Die("cannot open " + sparse);
      }
      records = index.LastIndex + 1;
    }
    const double ms = Milliseconds(Clock::now() - start);
    const int64_t after = PeakRssKiB();
    std::printf(
        "open 1 GB library (%d records of 2048 x 2048, %.2f GB): %.1f ms  peak RSS +%.1f MB"
        " (limit 16 MB)\n",
        records, FileSize(sparse) / 1e9, ms, (after - before) / 1024.0);
    std::filesystem::remove(sparse);
  }

  const std::vector<RecordHead> heads = RandomHeads(kRecords);
  const std::string path = folder.File("bench.wil");
  std::vector<double> ours;
  std::vector<double> reference;
  for (int run = 0; run < 4; ++run) {  // alternating which goes first
    if (run % 2 == 0) reference.push_back(WriteReference(folder.File("reference.wil"), heads));
    ours.push_back(WriteWithWriter(path, heads));
    if (run % 2 == 1) reference.push_back(WriteReference(folder.File("reference.wil"), heads));
  }
  std::filesystem::remove(folder.File("reference.wil"));
  std::printf("write %d records (%.0f MB): %.1f ms  reference(plain write) %.1f ms  ratio %.2f\n",
              kRecords, FileSize(path) / 1e6, Median(ours), Median(reference),
              Median(ours) / Median(reference));

  CompareOpen(path, 2, false);  // settle the page cache
  PrintOpen("open 65535 records, warm", CompareOpen(path, kWarmRuns, false));
  PrintOpen("open 65535 records, cold", CompareOpen(path, kColdRuns, true));
  CompareLoads(path);

  // Shapes beyond the 1–120 library, warm cache (sparse files hold no data to evict).
  const struct {
    const char* Name;
    std::vector<RecordHead> Heads;
  } shapes[] = {{"large", LargeHeads(3000, false)}, {"mixed", LargeHeads(20000, true)}};
  for (const auto& shape : shapes) {
    const std::string sparse = MakeSparseLibrary(folder.File("shape.wil"), shape.Heads);
    CompareOpen(sparse, 1, false);
    const std::string what = "open " + std::to_string(shape.Heads.size()) + " " + shape.Name +
                             " records (" + std::to_string(FileSize(sparse) / 1000000) +
                             " MB sparse), warm";
    PrintOpen(what.c_str(), CompareOpen(sparse, kWarmRuns, false));
    std::filesystem::remove(sparse);
  }
  return 0;
}
