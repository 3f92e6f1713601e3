// Times stepping through a library in the real main window (offscreen): 10,000 Next steps with
// load, zoom, labels and a repaint each, against a reference that only reads the same records'
// pixel bytes. Also shows a 2048 × 2048 record at 800 %: resident memory growth and the time of
// one repaint of the visible area, against a repaint of the same area at 100 %.

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QScrollArea>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "library/library_file.h"
#include "library/library_walk.h"
#include "library/library_writer.h"
#include "ui/picture_view.h"
#include "ui/scripted_ui_services.h"
#include "viewer/ufrmImageViewer.h"

namespace {

using namespace vorl;
using namespace vorl::bench;

constexpr int kSteps = 10000;

int64_t ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return -1;
}

// Writes a type-1 library of `count` records of the given sizes, pixels from a seeded generator.
void WriteLibrary(const std::string& path, const std::vector<std::pair<int, int>>& sizes) {
  FileStream out;
  if (!out.Open(path, FileMode::Create)) Die("cannot create " + path);
  std::vector<uint8_t> header(1080, 0);
  SetImageCount(header, static_cast<uint32_t>(sizes.size()));
  if (!out.Write(header.data(), static_cast<int64_t>(header.size()))) Die("write failed");
  std::mt19937 random(7);
  for (const auto& [width, height] : sizes) {
    Bitmap8 picture(width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) picture.SetPixel(x, y, static_cast<uint8_t>(random()));
    }
    int64_t offset = 0;
    if (!WriteRecord(out, 1, picture, 0, 0, offset)) Die("write failed");
  }
}

// The reference: read each record's pixel bytes, as the stepping does, and nothing else.
double ReferenceRead(const std::string& path, int steps) {
  FileStream library;
  int type = 0;
  LibraryIndex index;
  if (!OpenLibraryStream(path, FileMode::Read, library, type) ||
      !WalkLibrary(library, type, index)) {
    Die("cannot walk " + path);
  }
  std::vector<uint8_t> pixels;
  uint64_t checksum = 0;
  const Clock::time_point start = Clock::now();
  for (int slot = 1; slot <= steps + 1; ++slot) {
    const size_t bytes = static_cast<size_t>(index.Widths[slot]) * index.Heights[slot];
    pixels.resize(bytes);
    library.ReadAt(index.Offsets[slot] + 8, pixels.data(), static_cast<int64_t>(bytes));
    checksum += bytes > 0 ? pixels[bytes / 2] : 0;
  }
  const double seconds = Seconds(Clock::now() - start);
  if (checksum == 1) std::printf(" ");  // keeps the reads from being optimised away
  return seconds;
}

void BenchStepping(const ScratchFolder& scratch) {
  std::vector<std::pair<int, int>> sizes;
  std::mt19937 random(11);
  std::uniform_int_distribution<int> side(1, 120);
  for (int i = 0; i <= kSteps; ++i) sizes.emplace_back(side(random), side(random));
  const std::string path = scratch.File("stepping.wil");
  WriteLibrary(path, sizes);

  const double reference = ReferenceRead(path, kSteps);

  ScriptedUiServices ui;
  ui.FileAnswers.push_back(QString::fromStdString(path));
  TfrmImageViewer window(ui);
  window.show();
  QApplication::processEvents();
  if (!window.LibraryOpenedOnce()) Die("the window did not open the library");
  window.findChild<QCheckBox*>("cbAutoCentre")->setChecked(true);

  const Clock::time_point start = Clock::now();
  for (int step = 0; step < kSteps; ++step) {
    window.btnNextClick();
    window.repaint();  // what a held-down key shows: every step painted
  }
  const double stepping = Seconds(Clock::now() - start);
  if (window.Session().Current() != kSteps + 1) Die("stepping ended on the wrong image");

  std::printf("step 10000 images (load, zoom, labels, repaint): %.3f s = %.0f steps/s\n", stepping,
              kSteps / stepping);
  std::printf("  reference (read the same pixel bytes): %.3f s   ratio %.1f\n", reference,
              stepping / reference);
}

void BenchLargeZoom(const ScratchFolder& scratch) {
  const std::string path = scratch.File("large.wil");
  WriteLibrary(path, {{2048, 2048}});

  ScriptedUiServices ui;
  ui.FileAnswers.push_back(QString::fromStdString(path));
  const int64_t before = ResidentKiB();
  TfrmImageViewer window(ui);
  window.show();
  QApplication::processEvents();
  if (!window.LibraryOpenedOnce()) Die("the window did not open the large library");

  QWidget* viewport = window.findChild<QScrollArea*>("sbImage")->viewport();
  QImage target(viewport->size(), QImage::Format_RGB32);
  auto timeRepaint = [&] {
    double best = 1e9;
    for (int run = 0; run < 9; ++run) {
      const Clock::time_point start = Clock::now();
      viewport->render(&target);  // paints the visible part of the picture
      best = std::min(best, Seconds(Clock::now() - start));
    }
    return best;
  };
  const double at100 = timeRepaint();
  window.findChild<QRadioButton*>("rb800")->setChecked(true);
  QApplication::processEvents();
  const double at800 = timeRepaint();
  if (target.pixel(target.width() / 2, target.height() / 2) == qRgb(255, 255, 255) &&
      target.pixel(10, 10) == qRgb(255, 255, 255)) {
    Die("the zoomed picture was not painted");
  }
  const int64_t after = ResidentKiB();

  std::printf("repaint a 2048 x 2048 record at 800 %%: %.2f ms   at 100 %%: %.2f ms   ratio %.2f\n",
              at800 * 1000, at100 * 1000, at800 / at100);
  std::printf("  resident memory growth with it shown at 800 %%: %.1f MB (goal < 64 MB)\n",
              (after - before) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  ScratchFolder scratch;
  ::setenv("XDG_CONFIG_HOME", scratch.File("config").c_str(),
           1);  // the user's settings stay untouched
  BenchStepping(scratch);
  BenchLargeZoom(scratch);
  return 0;
}
