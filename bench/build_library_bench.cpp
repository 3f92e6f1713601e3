// Times building a library from an export tree of 65,535 bitmaps (seeded random sizes 1-120 x
// 1-120, with their placement files; about 240 MB of records) in both modes, against a plain loop
// that reads the same bitmap and placement files (one open, read and close each) and writes the
// same two files with 1 MiB buffered writes (and once more with both files flushed to the disk at
// the end, as the build flushes them before it renames them into place). The outputs are checked
// to be identical.
// Writing the tree is setup and not timed. Each contender runs 5 times (or as often as the first
// argument says), in rotating order; the medians of wall and processor time are printed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "builder/library_builder.h"
#include "exchange/file_naming.h"
#include "exchange/placement_file.h"
#include "library/library_format.h"
#include "platform/bitmap8.h"
#include "platform/bmp_codec.h"
#include "platform/little_endian.h"
#include "platform/paths.h"

namespace {

using namespace vorl;
using namespace vorl::bench;

constexpr int kLibraryType = 2;
constexpr int32_t kImages = 65535;
constexpr int kDefaultRuns = 5;
constexpr size_t kBlockBytes = size_t{1} << 20;

double ProcessorSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    Die("cannot write " + path);
  }
  ::close(fd);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die("cannot open " + path);
  uint8_t chunk[1 << 16];
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  ::close(fd);
  return bytes;
}

// Source headers: a type-2 mark and a recognisable pattern.
void WriteSources(const std::string& library, const std::string& index) {
  const LibraryLayout layout = LayoutOf(kLibraryType);
  std::vector<uint8_t> header(static_cast<size_t>(layout.LibraryHeaderSize));
  for (size_t i = 0; i < header.size(); ++i) header[i] = static_cast<uint8_t>(i * 7 + 3);
  header[0] = kType2Mark;
  WriteBytes(library, header);
  header.resize(static_cast<size_t>(layout.IndexHeaderSize));
  WriteBytes(index, header);
}

std::string BitmapPath(const std::string& tree, int folder, int32_t n) {
  std::string path = tree;
  path += '/';
  path += std::to_string(folder);
  path += '/';
  path += FormatFileName(n);
  path += ".bmp";
  return path;
}

// The export tree, as Export Range writes it: 255 images per folder (the range is large).
void WriteTree(const std::string& tree) {
  std::mt19937 random(20240613);
  std::uniform_int_distribution<int> side(1, 120);
  std::uniform_int_distribution<int> offset(-200, 200);
  ExportFolderCounter folders(kImages);
  Bitmap8 picture;
  for (int32_t n = 0; n < kImages; ++n) {
    if (folders.Next() || n == 0) {
      if (!CreateFolders(tree + "/" + std::to_string(folders.Folder()) + "/Placements")) {
        Die("cannot create the tree");
      }
    }
    picture.SetSize(side(random), side(random));
    const uint32_t seed = random();
    for (int y = 0; y < picture.Height(); ++y) {
      uint8_t* row = picture.ScanLine(y);
      for (int x = 0; x < picture.Width(); ++x) {
        row[x] = static_cast<uint8_t>(seed + static_cast<uint32_t>(x * 3 + y * 7));
      }
    }
    const std::string path = BitmapPath(tree, folders.Folder(), n);
    if (!SaveBmpFile(path, picture) ||
        !WritePlacementFile(PlacementFilePath(path), static_cast<int16_t>(offset(random)),
                            static_cast<int16_t>(offset(random)))) {
      Die("cannot write " + path);
    }
  }
}

// The reference: plain reads of each bitmap and placement file, the rows taken straight from the
// bitmap's bottom-up storage, both outputs written in 1 MiB blocks.
void ReferenceBuild(const std::string& tree, const std::string& sourceLibrary,
                    const std::string& sourceIndex, const std::string& outLibrary,
                    const std::string& outIndex, bool flushed) {
  const LibraryLayout layout = LayoutOf(kLibraryType);
  std::vector<uint8_t> library = ReadBytes(sourceLibrary);
  std::vector<uint8_t> index = ReadBytes(sourceIndex);
  library.resize(static_cast<size_t>(layout.LibraryHeaderSize));
  index.resize(static_cast<size_t>(layout.IndexHeaderSize));
  StoreLE<uint32_t>(library.data() + kImageCountOffset, kImages);
  StoreLE<uint32_t>(index.data() + kImageCountOffset, kImages);
  library.reserve(kBlockBytes + 65536);

  const int libraryFd = ::open(outLibrary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int indexFd = ::open(outIndex.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (libraryFd < 0 || indexFd < 0) Die("cannot create the reference's files");
  auto flush = [](int fd, std::vector<uint8_t>& block) {
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
      Die("reference write failed");
    }
    block.clear();
  };
  std::vector<uint8_t> file(1 << 16);
  char text[64];
  int64_t written = 0;  // bytes of the library already flushed
  for (int32_t n = 0; n < kImages; ++n) {
    const std::string path = BitmapPath(tree, n / 255, n);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t size = fd < 0 ? -1 : ::read(fd, file.data(), file.size());
    if (size < 54) Die("reference cannot read " + path);
    ::close(fd);

    int16_t x = 0;
    int16_t y = 0;
    fd = ::open(PlacementFilePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t textSize = fd < 0 ? -1 : ::read(fd, text, sizeof text - 1);
    if (fd >= 0) ::close(fd);
    if (textSize > 0) {
      text[textSize] = '\0';
      char* rest = nullptr;
      x = static_cast<int16_t>(std::strtol(text, &rest, 10));
      y = static_cast<int16_t>(std::strtol(rest + 2, nullptr, 10));
    }

    const uint32_t pixelOffset = LoadLE<uint32_t>(file.data() + 10);
    const auto width = static_cast<int>(LoadLE<uint32_t>(file.data() + 18));
    const auto height = static_cast<int>(LoadLE<uint32_t>(file.data() + 22));
    const size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
    const size_t recordBytes = static_cast<size_t>(layout.RecordHeaderSize) +
                               static_cast<size_t>(width) * static_cast<size_t>(height);
    if (library.size() + recordBytes > kBlockBytes) {
      written += static_cast<int64_t>(library.size());
      flush(libraryFd, library);
      flush(indexFd, index);
    }
    uint8_t entry[4];
    StoreLE<uint32_t>(entry, static_cast<uint32_t>(written + static_cast<int64_t>(library.size())));
    index.insert(index.end(), entry, entry + 4);
    const size_t at = library.size();
    library.resize(at + recordBytes);
    RecordHead head{static_cast<uint16_t>(width), static_cast<uint16_t>(height), x, y};
    EncodeRecordHead(head, library.data() + at);
    std::memset(library.data() + at + kRecordHeadBytes, 0, 4);
    uint8_t* to = library.data() + at + layout.RecordHeaderSize;
    for (int row = 0; row < height; ++row, to += width) {  // the file keeps the bottom row first
      std::memcpy(to, file.data() + pixelOffset + static_cast<size_t>(row) * stride,
                  static_cast<size_t>(width));
    }
  }
  flush(libraryFd, library);
  flush(indexFd, index);
  // The build flushes its files to the disk before it renames them into place; this reference
  // does the same for a like-for-like figure.
  if (flushed && (::fdatasync(libraryFd) != 0 || ::fdatasync(indexFd) != 0)) {
    Die("reference flush failed");
  }
  ::close(libraryFd);
  ::close(indexFd);
}

}  // namespace

int main(int argc, char** argv) {
  // An optional argument sets the number of runs of each contender.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
  ScratchFolder scratch;
  const std::string tree = scratch.File("tree");
  const std::string sourceLibrary = scratch.File("source.wil");
  const std::string sourceIndex = scratch.File("source.wix");
  WriteSources(sourceLibrary, sourceIndex);
  const Clock::time_point setupStart = Clock::now();
  WriteTree(tree);
  std::printf("setup: export tree of %d images written in %.2f s\n", kImages,
              Seconds(Clock::now() - setupStart));

  auto build = [&](bool fast, const std::string& name) {
    BuildRequest request;
    request.LibraryType = kLibraryType;
    request.SourceLibraryPath = sourceLibrary;
    request.SourceIndexPath = sourceIndex;
    request.ImageFolder = tree;
    request.EndImage = kImages - 1;
    request.NewLibraryPath = scratch.File(name + ".wil");
    request.NewIndexPath = scratch.File(name + ".wix");
    request.FastMode = fast;
    const BuildResult result = BuildLibrary(request);
    if (result.Outcome != BuildOutcome::Complete) Die("build failed: " + result.Message);
  };
  constexpr int kContenders = 4;
  const std::function<void()> contenders[kContenders] = {
      [&] { build(false, "normal"); },
      [&] { build(true, "fast"); },
      [&] {
        ReferenceBuild(tree, sourceLibrary, sourceIndex, scratch.File("reference.wil"),
                       scratch.File("reference.wix"), false);
      },
      [&] {
        ReferenceBuild(tree, sourceLibrary, sourceIndex, scratch.File("flushed.wil"),
                       scratch.File("flushed.wix"), true);
      },
  };
  // Wall time, and the process's processor time (user + system), which other load on the machine
  // disturbs less.
  std::vector<double> times[kContenders];
  std::vector<double> cpuTimes[kContenders];
  for (int run = 0; run < runs; ++run) {
    for (int turn = 0; turn < kContenders; ++turn) {
      const int which = (run + turn) % kContenders;
      const double cpuStart = ProcessorSeconds();
      const Clock::time_point start = Clock::now();
      contenders[which]();
      times[which].push_back(Seconds(Clock::now() - start));
      cpuTimes[which].push_back(ProcessorSeconds() - cpuStart);
    }
  }

  const std::vector<uint8_t> referenceLibrary = ReadBytes(scratch.File("reference.wil"));
  const std::vector<uint8_t> referenceIndex = ReadBytes(scratch.File("reference.wix"));
  for (const char* name : {"normal", "fast"}) {
    if (ReadBytes(scratch.File(std::string(name) + ".wil")) != referenceLibrary ||
        ReadBytes(scratch.File(std::string(name) + ".wix")) != referenceIndex) {
      Die(std::string("the ") + name + " build differs from the reference");
    }
  }

  std::printf("library of %.1f MB, index of %zu bytes; medians of %d runs\n",
              static_cast<double>(referenceLibrary.size()) / 1e6, referenceIndex.size(), runs);
  const char* labels[2] = {"", " (fast mode)"};
  for (int mode = 0; mode < 2; ++mode) {
    const double ours = Median(times[mode]);
    const double reference = Median(times[2]);
    const double oursCpu = Median(cpuTimes[mode]);
    const double referenceCpu = Median(cpuTimes[2]);
    std::printf(
        "build %d images%s: %.2f s  reference %.2f s  ratio %.2f   (processor time %.2f s "
        "/ %.2f s, ratio %.2f)\n",
        kImages, labels[mode], ours, reference, ours / reference, oursCpu, referenceCpu,
        oursCpu / referenceCpu);
    const double flushed = Median(times[3]);
    std::printf("  against the reference flushed to disk as the build is: %.2f s, ratio %.2f\n",
                flushed, ours / flushed);
  }
  return 0;
}
