// Times exporting every image of a 20,000-record library (seeded sizes 1-120 x 1-120, random
// placements) into an export tree, against a plain loop doing the same I/O in the same run: one
// pread of a record's pixels, then for the bitmap and for the placement file an open with create
// and truncate, one write and a close. The contenders:
//   - the core's ExportRange, called as `vorl-wil export-range` calls it;
//   - the `vorl-wil export-range` command itself (a child process: start, walk and export);
//   - the main window's Export Range (offscreen), with its gauge and throttled message processing.
// Every run writes into an empty folder: the previous tree is removed and the file system synced
// before each run, untimed. Each round runs every contender once, in an order that rotates from
// round to round; 8 rounds, or as many as the first argument says. A contender's ratio is the
// median of its per-round ratios to the reference, for wall and for processor time. Each
// contender's tree is checked byte for byte against the reference's. A contender's name after the
// number of runs (reference, core, vorl-wil, window) runs only that one, for a system-call count
// or a profile.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "exchange/export_range.h"
#include "exchange/file_naming.h"
#include "library/library_file.h"
#include "library/library_format.h"
#include "library/library_walk.h"
#include "library/library_writer.h"
#include "library/palette.h"

#ifdef VORL_BENCH_WINDOW
#include <QApplication>
#include <deque>

#include "ui/qt_ui_services.h"
#include "viewer/ufrmImageViewer.h"
#endif

extern char** environ;

namespace {

using namespace vorl;
using namespace vorl::bench;

constexpr int kLibraryType = 1;
constexpr int32_t kImages = 20000;
constexpr int kDefaultRuns = 8;
constexpr size_t kBmpHeaderBytes = 14 + 40 + 1024;

void WriteLibrary(const std::string& path) {
  FileStream out;
  if (!out.Open(path, FileMode::Create)) Die("cannot create " + path);
  std::vector<uint8_t> header(static_cast<size_t>(LayoutOf(kLibraryType).LibraryHeaderSize), 0);
  SetImageCount(header, static_cast<uint32_t>(kImages));
  if (!out.Write(header.data(), static_cast<int64_t>(header.size()))) Die("write failed");
  std::mt19937 random(20240613);
  std::uniform_int_distribution<int> side(1, 120);
  std::uniform_int_distribution<int> placement(-300, 300);
  for (int32_t n = 0; n < kImages; ++n) {
    Bitmap8 picture(side(random), side(random));
    const uint32_t seed = random();
    for (int y = 0; y < picture.Height(); ++y) {
      uint8_t* row = picture.ScanLine(y);
      for (int x = 0; x < picture.Width(); ++x) {
        row[x] = static_cast<uint8_t>(seed + static_cast<uint32_t>(x * 5 + y * 3));
      }
    }
    int64_t offset = 0;
    if (!WriteRecord(out, kLibraryType, picture, static_cast<int16_t>(placement(random)),
                     static_cast<int16_t>(placement(random)), offset)) {
      Die("write failed");
    }
  }
}

// Processor time (user + system) of this process's threads, and of its children once waited for.
double gChildSeconds = 0;
double ProcessorSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 + gChildSeconds;
}

void Put16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
void Put32(uint8_t* at, uint32_t value) {
  Put16(at, value);
  Put16(at + 2, value >> 16);
}

// The reference: the plainest loop that writes the same files. The bitmap header is a template
// with the sizes patched in; the record's rows are stored bottom row first, as a bitmap keeps them.
void ReferenceExport(const FileStream& library, const LibraryIndex& index,
                     const std::string& base) {
  uint8_t header[kBmpHeaderBytes] = {'B', 'M'};
  Put32(header + 10, kBmpHeaderBytes);
  Put32(header + 14, 40);
  Put16(header + 26, 1);
  Put16(header + 28, 8);
  const Palette256& palette = BuiltInPalette();
  for (size_t c = 0; c < 256; ++c) {
    uint8_t* entry = header + 54 + 4 * c;
    entry[0] = palette[c].blue;
    entry[1] = palette[c].green;
    entry[2] = palette[c].red;
  }
  const std::string folder = base + "/0";
  const std::string placements = folder + "/Placements";
  if (::mkdir(folder.c_str(), 0777) != 0 || ::mkdir(placements.c_str(), 0777) != 0) {
    Die("reference cannot create " + placements);
  }
  std::vector<uint8_t> pixels(size_t{120} * 120);
  std::vector<uint8_t> file(kBmpHeaderBytes + size_t{124} * 120);
  std::memcpy(file.data(), header, kBmpHeaderBytes);
  auto write = [](const std::string& path, const void* bytes, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, bytes, size) != static_cast<ssize_t>(size) || ::close(fd) != 0) {
      Die("reference cannot write " + path);
    }
  };
  const int64_t headBytes = LayoutOf(kLibraryType).RecordHeaderSize;
  std::string path;
  for (int32_t n = 0; n < kImages; ++n) {
    const auto slot = static_cast<size_t>(n) + 1;
    const size_t width = index.Widths[slot];
    const size_t height = index.Heights[slot];
    const size_t stride = (width + 3) & ~size_t{3};
    const size_t pixelBytes = stride * height;
    if (library.ReadAt(index.Offsets[slot] + headBytes, pixels.data(),
                       static_cast<int64_t>(width * height)) !=
        static_cast<int64_t>(width * height)) {
      Die("reference cannot read the library");
    }
    Put32(file.data() + 2, static_cast<uint32_t>(kBmpHeaderBytes + pixelBytes));
    Put32(file.data() + 18, static_cast<uint32_t>(width));
    Put32(file.data() + 22, static_cast<uint32_t>(height));
    Put32(file.data() + 34, static_cast<uint32_t>(pixelBytes));
    uint8_t* row = file.data() + kBmpHeaderBytes;
    for (size_t y = 0; y < height; ++y, row += stride) {
      std::memcpy(row, pixels.data() + y * width, width);
      std::memset(row + width, 0, stride - width);
    }
    const std::string name = FormatFileName(n);
    path.assign(folder).append("/").append(name).append(".bmp");
    write(path, file.data(), kBmpHeaderBytes + pixelBytes);
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%d\r\n%d", index.PlacementX[slot],
                                     index.PlacementY[slot]);
    path.assign(placements).append("/").append(name).append(".txt");
    write(path, text, static_cast<size_t>(length));
  }
}

void CoreExport(const FileStream& library, LibraryIndex& index, const std::string& base) {
  Bitmap8 picture;
  picture.SetPalette(BuiltInPalette());
  const ExportRangeOutcome outcome =
      ExportRange(library, kLibraryType, index, 0, kImages - 1, 0, base, false, nullptr, picture);
  if (!outcome.Result) Die("export range failed: " + outcome.Result.Message());
}

void CommandExport(const std::string& libraryPath, const std::string& base) {
  const std::string last = std::to_string(kImages - 1);
  std::vector<std::string> args = {VORL_WIL_PATH, "export-range", libraryPath, "0", last, "0",
                                   base};
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  int status = 0;
  rusage usage{};
  if (::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0 ||
      ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    Die("vorl-wil export-range failed");
  }
  gChildSeconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  posix_spawn_file_actions_destroy(&actions);
}

#ifdef VORL_BENCH_WINDOW
// The real services (cursor, throttled message processing) with the dialogs answered.
class AnsweredUi : public QtUiServices {
 public:
  std::deque<QString> Inputs;
  QString Folder;
  QString LibraryPath;
  QString Information;
  QString Error;

  void ShowError(const QString& text) override { Error = text; }
  void ShowInformation(const QString& text) override { Information = text; }
  bool AskYesNo(const QString&) override { return false; }
  QString InputBox(const QString&, const QString&, const QString& defaultText) override {
    if (Inputs.empty()) return defaultText;
    QString answer = Inputs.front();
    Inputs.pop_front();
    return answer;
  }
  QString OpenFileName(const FileDialogOptions&) override { return LibraryPath; }
  QString BrowseForFolder(const QString&, const QString&) override { return Folder; }
  QString BrowseForFolderWithChoice(const QString&, const QString&, const QStringList&, int&,
                                    const QString&) override {
    return Folder;
  }
  void Beep() override {}
};

void WindowExport(TfrmImageViewer& window, AnsweredUi& ui, const std::string& base) {
  ui.Inputs = {"0", QString::number(kImages - 1), "0"};
  ui.Folder = QString::fromStdString(base);
  ui.Information.clear();
  window.mnuExportRangeClick();
  if (ui.Information != "Export Complete!")
    Die("the window's export failed: " + ui.Error.toStdString());
}
#endif

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::string bytes[2];
  const std::filesystem::path* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    if (!ReadWholeFile(paths[i]->string(), bytes[i], int64_t{1} << 20)) return false;
  }
  return bytes[0] == bytes[1];
}

// Every file of the reference tree has its twin in tree, and tree holds no other entry.
void CheckTree(const std::string& reference, const std::string& tree, const char* who) {
  size_t referenceEntries = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(reference)) {
    ++referenceEntries;
    const std::filesystem::path twin =
        std::filesystem::path(tree) / std::filesystem::relative(entry.path(), reference);
    if (entry.is_regular_file() ? !SameFile(entry.path(), twin)
                                : !std::filesystem::is_directory(twin)) {
      Die(std::string(who) + ": " + twin.string() + " differs from the reference");
    }
  }
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
    ++entries;
  }
  if (entries != referenceEntries) Die(std::string(who) + ": the tree holds other files");
}

// An empty folder for the next run, on a file system with nothing left to write back.
void FreshFolder(const std::string& base) {
  std::error_code ignored;
  std::filesystem::remove_all(base, ignored);
  if (::mkdir(base.c_str(), 0777) != 0) Die("cannot create " + base);
  const int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
#ifdef VORL_BENCH_WINDOW
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
#endif
  ScratchFolder scratch;
  ::setenv("XDG_CONFIG_HOME", scratch.File("config").c_str(), 1);  // the user's settings stay
  // Each holder of the library locks it, so the command and the window get copies of their own.
  const std::string libraryPath = scratch.File("bench.wil");
  const std::string commandLibrary = scratch.File("command.wil");
  const std::string windowLibrary = scratch.File("window.wil");
  WriteLibrary(libraryPath);
  std::filesystem::copy_file(libraryPath, commandLibrary);
  std::filesystem::copy_file(libraryPath, windowLibrary);

  FileStream library;
  int type = 0;
  LibraryIndex index;
  if (!OpenLibraryStream(libraryPath, FileMode::Read, library, type) ||
      !WalkLibrary(library, type, index) || index.LastIndex != kImages - 1) {
    Die("cannot walk " + libraryPath);
  }

  struct Contender {
    const char* Name;
    std::function<void(const std::string&)> Run;
    std::vector<double> Times = {};
    std::vector<double> CpuTimes = {};
  };
  std::vector<Contender> contenders;
  contenders.push_back(
      {"reference", [&](const std::string& base) { ReferenceExport(library, index, base); }});
  contenders.push_back(
      {"core", [&](const std::string& base) { CoreExport(library, index, base); }});
  contenders.push_back(
      {"vorl-wil", [&](const std::string& base) { CommandExport(commandLibrary, base); }});
#ifdef VORL_BENCH_WINDOW
  AnsweredUi ui;
  ui.LibraryPath = QString::fromStdString(windowLibrary);
  TfrmImageViewer window(ui);
  window.show();
  QApplication::processEvents();
  if (!window.LibraryOpenedOnce()) Die("the window did not open the library");
  contenders.push_back(
      {"window", [&](const std::string& base) { WindowExport(window, ui, base); }});
#endif

  const std::string tree = scratch.File("tree");
  // A contender named as the second argument runs alone, unchecked: for strace -c or perf.
  if (argc > 2) {
    for (Contender& contender : contenders) {
      if (contender.Name != std::string(argv[2])) continue;
      for (int run = 0; run < runs; ++run) {
        FreshFolder(tree);
        const Clock::time_point start = Clock::now();
        contender.Run(tree);
        contender.Times.push_back(Seconds(Clock::now() - start));
      }
      std::printf("%s alone: %.3f s (median of %d runs)\n", contender.Name, Median(contender.Times),
                  runs);
      return 0;
    }
    Die(std::string("no contender named ") + argv[2]);
  }

  const std::string reference = scratch.File("reference");
  FreshFolder(reference);
  contenders[0].Run(reference);
  for (size_t c = 1; c < contenders.size(); ++c) {  // also warms every path once
    FreshFolder(tree);
    contenders[c].Run(tree);
    CheckTree(reference, tree, contenders[c].Name);
  }
  std::filesystem::remove_all(reference);

  const size_t count = contenders.size();
  for (int run = 0; run < runs; ++run) {
    for (size_t turn = 0; turn < count; ++turn) {
      Contender& contender = contenders[(static_cast<size_t>(run) + turn) % count];
      FreshFolder(tree);
      const double cpuStart = ProcessorSeconds();
      const Clock::time_point start = Clock::now();
      contender.Run(tree);
      contender.Times.push_back(Seconds(Clock::now() - start));
      contender.CpuTimes.push_back(ProcessorSeconds() - cpuStart);
    }
  }
  std::filesystem::remove_all(tree);

  // Wall time, and processor time (user + system, the command's included). The file system's
  // speed drifts by a fifth from minute to minute on a virtual machine, so each contender's ratio
  // is taken within each round (against the reference's run of the same round) and the median of
  // those ratios is the figure; the medians of the times are printed beside it.
  const auto roundRatios = [&](const std::vector<double> Contender::*times, size_t c) {
    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run) {
      const auto r = static_cast<size_t>(run);
      ratios.push_back((contenders[c].*times)[r] / (contenders[0].*times)[r]);
    }
    return Median(ratios);
  };
  std::printf("export range of %d images (bitmap + placement file each); %d rounds\n", kImages,
              runs);
  std::printf("  reference (pread; open/write/close per file): %.3f s (processor time %.3f s)\n",
              Median(contenders[0].Times), Median(contenders[0].CpuTimes));
  for (size_t c = 1; c < count; ++c) {
    std::printf("  %-9s %.3f s   ratio %.2f   (processor time %.3f s, ratio %.2f)\n",
                contenders[c].Name, Median(contenders[c].Times), roundRatios(&Contender::Times, c),
                Median(contenders[c].CpuTimes), roundRatios(&Contender::CpuTimes, c));
  }
  return 0;
}
