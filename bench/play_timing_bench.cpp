// Measures Play Range on the offscreen platform: for 10 s at 60 frames per second, when each step
// of playback is painted against when it was due (mean interval, lateness, skipped steps), with a
// plain repeating 16 ms timer measured the same way in the same run as the reference. Then the
// memory a 300-frame range takes beyond its frames' own pixels.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/ufrmPlayRange.h"
#include "bench_support.h"
#include "library/demo_library.h"
#include "library/library_file.h"
#include "library/library_walk.h"
#include "library/library_writer.h"
#include "session/library_session.h"

namespace {

using namespace vorl;
using namespace vorl::bench;

// A session with the library at path open for reading and walked, or null.
std::shared_ptr<LibrarySession> OpenSession(const std::string& path) {
  auto session = std::make_shared<LibrarySession>();
  int type = 0;
  if (!OpenLibraryStream(path, FileMode::Read, session->LibraryStream(), type)) return nullptr;
  session->SetLibrary(path, type);
  if (!WalkLibrary(session->Library(), type, session->EditableIndex())) return nullptr;
  return session;
}

constexpr int kFps = 60;
constexpr int kSeconds = 10;
constexpr double kInterval = 1e9 / kFps;

// Runs the event loop for a while (a local loop: quitting the application would close the window).
void RunFor(int seconds) {
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
}

int64_t ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return -1;
}

struct Report {
  double MeanInterval = 0;  // ns
  double MaxLate = 0;       // ns after the due time
  int Steps = 0;
  int Skipped = 0;
  int LateBeyondInterval = 0;
};

// From the first paint of each step and its due time.
Report Analyse(const std::map<int64_t, std::pair<int64_t, int64_t>>& paints) {
  Report report;
  if (paints.size() < 2) return report;
  int64_t previous = -1;
  for (const auto& [step, times] : paints) {
    const double late = double(times.second - times.first);
    report.MaxLate = std::max(report.MaxLate, late);
    if (late > kInterval) ++report.LateBeyondInterval;
    if (previous >= 0 && step > previous + 1) report.Skipped += int(step - previous - 1);
    previous = step;
  }
  const auto& first = *paints.begin();
  const auto& last = *paints.rbegin();
  report.Steps = int(paints.size());
  report.MeanInterval =
      double(last.second.second - first.second.second) / double(last.first - first.first);
  return report;
}

void Print(const char* what, const Report& report) {
  std::printf(
      "%s: %d steps painted, mean interval %.3f ms (target %.3f ms, off by %+.2f %%), "
      "latest %.2f ms after due, %d skipped, %d late by more than one interval\n",
      what, report.Steps, report.MeanInterval / 1e6, kInterval / 1e6,
      (report.MeanInterval / kInterval - 1) * 100, report.MaxLate / 1e6, report.Skipped,
      report.LateBeyondInterval);
}

void BenchTiming(const ScratchFolder& scratch) {
  const std::string path = scratch.File("demo.wil");
  if (!WriteDemoLibrary(path, scratch.File("demo.wix"), 2)) Die("cannot write the demo library");
  const std::shared_ptr<LibrarySession> session = OpenSession(path);
  if (session == nullptr) Die("cannot walk the demo library");
  const LibraryIndex& index = session->Index();
  // The demo's last 21 images: the spinning coin, an empty slot and the torch.
  TfrmPlayRange::Request request;
  request.First = index.LastIndex - 20;
  request.Last = index.LastIndex;
  request.FramesPerSecond = kFps;
  request.Zoom = 2;
  TfrmPlayRange player(session, request);
  if (!player.LoadFrames()) Die("cannot read the frames");
  player.show();
  QApplication::processEvents();

  std::map<int64_t, std::pair<int64_t, int64_t>> paints;  // step -> due, first painted
  QObject::connect(
      &player, &TfrmPlayRange::FramePainted,
      [&](qint64 step, qint64 due, qint64 painted) { paints.try_emplace(step, due, painted); });
  player.btnPlayClick();
  RunFor(kSeconds);
  player.btnPlayClick();
  paints.erase(0);  // step 0 is the frame shown when playing started
  const Report played = Analyse(paints);

  // The reference: a plain repeating timer at the whole-millisecond interval nearest 1/60 s,
  // painting on every tick; each tick counts as the next step of a 60 Hz grid from the first.
  std::map<int64_t, std::pair<int64_t, int64_t>> naive;
  QElapsedTimer clock;
  QTimer timer;
  timer.setInterval(17);
  int64_t ticks = 0;
  int64_t start = 0;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    const int64_t now = clock.nsecsElapsed();
    if (ticks == 0) start = now;
    naive.try_emplace(ticks, start + int64_t(ticks * kInterval), now);
    ++ticks;
    player.Canvas()->repaint();
  });
  clock.start();
  timer.start();
  RunFor(kSeconds);
  timer.stop();
  const Report reference = Analyse(naive);

  Print("Play Range at 60 fps for 10 s (steady due-time grid, precise single shots)", played);
  Print("  reference: plain repeating 17 ms timer, same window", reference);
  std::printf("  ratio of mean intervals (played / target): %.4f   (reference / target): %.4f\n",
              played.MeanInterval / kInterval, reference.MeanInterval / kInterval);
  std::printf("  goal: within 2 %% of the target and no frame late by more than one interval: %s\n",
              std::abs(played.MeanInterval / kInterval - 1) <= 0.02 &&
                      played.LateBeyondInterval == 0 && played.Skipped == 0
                  ? "met"
                  : "NOT met");
}

void BenchMemory(const ScratchFolder& scratch) {
  constexpr int kFrames = 300;
  constexpr int kSide = 120;
  const std::string path = scratch.File("frames.wil");
  {
    FileStream out;
    if (!out.Open(path, FileMode::Create)) Die("cannot create " + path);
    std::vector<uint8_t> header(1080, 0);
    SetImageCount(header, static_cast<uint32_t>(kFrames));
    if (!out.Write(header.data(), static_cast<int64_t>(header.size()))) Die("write failed");
    Bitmap8 picture(kSide, kSide);
    for (int i = 0; i < kFrames; ++i) {
      int64_t offset = 0;
      picture.SetPixel(i % kSide, i % kSide, static_cast<uint8_t>(i));
      if (!WriteRecord(out, 1, picture, static_cast<int16_t>(-kSide / 2 + i % 7),
                       static_cast<int16_t>(-kSide), offset)) {
        Die("write failed");
      }
    }
  }
  const std::shared_ptr<LibrarySession> session = OpenSession(path);
  if (session == nullptr) Die("cannot walk " + path);
  TfrmPlayRange::Request request;
  request.First = 0;
  request.Last = kFrames - 1;
  TfrmPlayRange player(session, request);
  const int64_t before = ResidentKiB();
  if (!player.LoadFrames()) Die("cannot read the frames");
  const int64_t after = ResidentKiB();
  const double pixels = double(player.Layout().PixelBytes()) / (1024 * 1024);
  std::printf(
      "300 frames of 120 x 120 read for playing: resident memory +%.2f MB for %.2f MB of "
      "pixels: %.2f MB beyond them (goal: a few MB)\n",
      (after - before) / 1024.0, pixels, (after - before) / 1024.0 - pixels);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  ScratchFolder scratch;
  BenchMemory(scratch);
  BenchTiming(scratch);
  return 0;
}
