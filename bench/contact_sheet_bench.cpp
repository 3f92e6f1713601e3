// Times the contact sheet in the real windows (offscreen) on a library of 65,535 records of 1-120 x
// 1-120 pixels: drawing the first screen from opening the sheet, and drawing every screen while the
// scroll bar goes from the first row to the last. Each is set against a reference that only reads
// the same records' pixel bytes, in the same run. Also reports the resident memory the sheet adds.

#include <QApplication>
#include <QScrollBar>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "library/library_file.h"
#include "library/library_walk.h"
#include "library/library_writer.h"
#include "ui/scripted_ui_services.h"
#include "viewer/ufrmContactSheet.h"
#include "viewer/ufrmImageViewer.h"

namespace {

using namespace vorl;
using namespace vorl::bench;

constexpr int kRecords = 65535;
constexpr int kRuns = 7;

int64_t ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return -1;
}

void WriteLibrary(const std::string& path) {
  FileStream out;
  if (!out.Open(path, FileMode::Create)) Die("cannot create " + path);
  std::vector<uint8_t> header(1080, 0);
  SetImageCount(header, static_cast<uint32_t>(kRecords));
  if (!out.Write(header.data(), static_cast<int64_t>(header.size()))) Die("write failed");
  std::mt19937 random(15);
  std::uniform_int_distribution<int> side(1, 120);
  for (int i = 0; i < kRecords; ++i) {
    Bitmap8 picture(side(random), side(random));
    for (int y = 0; y < picture.Height(); ++y) {
      for (int x = 0; x < picture.Width(); ++x)
        picture.SetPixel(x, y, static_cast<uint8_t>(random()));
    }
    int64_t offset = 0;
    if (!WriteRecord(out, 1, picture, 0, 0, offset)) Die("write failed");
  }
}

// The reference: read the pixel bytes of images first..last, one read per record.
double ReadRecords(const FileStream& library, const LibraryIndex& index, int first, int last) {
  std::vector<uint8_t> pixels;
  uint64_t checksum = 0;
  const Clock::time_point start = Clock::now();
  for (int slot = first + 1; slot <= last + 1; ++slot) {
    const size_t bytes = static_cast<size_t>(index.Widths[slot]) * index.Heights[slot];
    pixels.resize(bytes);
    library.ReadAt(index.Offsets[slot] + 8, pixels.data(), static_cast<int64_t>(bytes));
    checksum += bytes > 0 ? pixels[bytes / 2] : 0;
  }
  const double seconds = Seconds(Clock::now() - start);
  if (checksum == 1) std::printf(" ");  // keeps the reads from being optimised away
  return seconds;
}

TfrmContactSheet& OpenSheet(TfrmImageViewer& window) {
  window.mnuContactSheetClick();
  TfrmContactSheet* sheet = window.findChild<TfrmContactSheet*>();
  if (sheet == nullptr) Die("the sheet did not open");
  return *sheet;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  ScratchFolder scratch;
  ::setenv("XDG_CONFIG_HOME", scratch.File("config").c_str(), 1);
  const std::string path = scratch.File("large.wil");
  WriteLibrary(path);

  ScriptedUiServices ui;
  ui.FileAnswers.push_back(QString::fromStdString(path));
  TfrmImageViewer window(ui);
  window.show();
  QApplication::processEvents();
  if (!window.LibraryOpenedOnce() || window.Session().Index().LastIndex != kRecords - 1) {
    Die("the window did not open the library");
  }
  const int64_t before = ResidentKiB();

  // First screen: from the command to the grid painted, on a fresh sheet each run.
  std::vector<double> firstScreen;
  std::vector<double> firstReference;
  int shownFirst = 0;
  int shownLast = -1;
  for (int run = 0; run < kRuns; ++run) {
    delete window.findChild<TfrmContactSheet*>();
    const Clock::time_point start = Clock::now();
    TfrmContactSheet& sheet = OpenSheet(window);
    QApplication::processEvents();  // laid out and painted, as the screen shows it
    sheet.Grid()->repaint();
    firstScreen.push_back(Seconds(Clock::now() - start));
    std::tie(shownFirst, shownLast) = sheet.VisibleImages();
    if (sheet.Cache().Count() != static_cast<size_t>(int64_t{shownLast} - shownFirst + 1)) {
      Die("the first screen did not decode exactly the cells in view: " +
          std::to_string(sheet.Cache().Count()) + " for " + std::to_string(shownFirst) + "-" +
          std::to_string(shownLast));
    }
    firstReference.push_back(ReadRecords(window.Session().LibraryStream(), window.Session().Index(),
                                         shownFirst, shownLast));
  }
  const double first = Median(firstScreen);
  const double firstRef = Median(firstReference);
  std::printf(
      "first screen of a 65,535-record library (%d cells, %d x %d sheet): %.2f ms "
      "(goal < 50 ms)\n",
      shownLast - shownFirst + 1, window.findChild<TfrmContactSheet*>()->width(),
      window.findChild<TfrmContactSheet*>()->height(), first * 1000);
  std::printf("  reference (read the same records' pixel bytes): %.3f ms   ratio %.1f\n",
              firstRef * 1000, first / firstRef);

  // Scrolling from the first row to the last, one screen at a time, every screen painted.
  TfrmContactSheet& sheet = *window.findChild<TfrmContactSheet*>();
  QScrollBar* bar = sheet.RowScrollBar();
  const int page = std::max(1, bar->pageStep());
  int screens = 0;
  const Clock::time_point start = Clock::now();
  for (int value = 0;; value += page) {
    bar->setValue(std::min(value, bar->maximum()));
    sheet.Grid()->repaint();
    ++screens;
    if (value >= bar->maximum()) break;
  }
  const double scrolling = Seconds(Clock::now() - start);
  if (sheet.VisibleImages().second != kRecords - 1) Die("the scroll did not reach the last image");
  const double scrollRef =
      ReadRecords(window.Session().LibraryStream(), window.Session().Index(), 0, kRecords - 1);
  const double perScreen = scrolling / screens;
  std::printf(
      "scroll first row to last: %d screens in %.3f s = %.2f ms a screen = %.0f fps "
      "(a 60 Hz frame is 16.7 ms)\n",
      screens, scrolling, perScreen * 1000, 1.0 / perScreen);
  std::printf("  reference (read all 65,535 records' pixel bytes): %.3f s   ratio %.1f\n",
              scrollRef, scrolling / scrollRef);
  const int64_t after = ResidentKiB();
  std::printf("  resident memory added by the sheet: %.1f MB (goal < 64 MB), cache %.1f MB\n",
              (after - before) / 1024.0, sheet.Cache().Bytes() / 1048576.0);
  return 0;
}
