// Times the sheet's PNG and the animation's GIF, as vorl-wil sheet and anim write them, against the
// writers they replaced, run in the same round on the same library: for the GIF, a 256-colour
// table and every frame written whole (GifAnimationWriter::AddFrame); for the PNG, rows unfiltered
// at libpng's default level (SavePngFile). Both sides read the records, encode and commit the file
// (flushed, renamed) the same way. The ratio is the median of the rounds' ratios, by the clock and
// by processor time; the goal is at most 1.5. An RGBA sheet had no earlier writer: its reference
// is the indexed sheet as it was written. Sizes are printed beside those of gifsicle -O3 and
// optipng -o2 run on the old writer's output (on ours for RGBA, with -nc -nb, as it must stay
// RGBA), when those tools are installed (scripts/setup.sh installs them for this), with our size as
// a share of theirs; the goal is at most 1.05.
//
// Libraries: the demo library, and a larger one holding the demo's records forty times over.

#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "animation/animation_frames.h"
#include "animation/animation_gif.h"
#include "animation/playback_timeline.h"
#include "bench_support.h"
#include "library/demo_library.h"
#include "library/library_file.h"
#include "library/library_walk.h"
#include "library/library_writer.h"
#include "library/palette.h"
#include "library/record_loader.h"
#include "platform/gif_writer.h"
#include "platform/png_codec.h"
#include "sheet/sheet_render.h"

namespace {

using namespace vorl;
using namespace vorl::bench;

constexpr int kRounds = 9;
constexpr int kCopies = 40;

struct Library {
  FileStream Stream;
  int Type = 1;
  LibraryIndex Index;
};

void OpenLibrary(const std::string& path, Library& library) {
  if (!OpenLibraryStream(path, FileMode::Read, library.Stream, library.Type) ||
      !WalkLibrary(library.Stream, library.Type, library.Index)) {
    Die("cannot open " + path);
  }
}

// The demo's records, copies times over, with their placements.
void WriteCopies(Library& demo, const std::string& path) {
  FileStream out;
  if (!out.Open(path, FileMode::Create)) Die("cannot create " + path);
  const int records = (demo.Index.LastIndex + 1) * kCopies;
  std::vector<uint8_t> header(1080, 0);
  SetImageCount(header, static_cast<uint32_t>(records));
  if (!out.Write(header.data(), static_cast<int64_t>(header.size()))) Die("write failed");
  for (int copy = 0; copy < kCopies; ++copy) {
    for (int image = 0; image <= demo.Index.LastIndex; ++image) {
      Bitmap8 picture;
      const auto slot = static_cast<size_t>(image) + 1;
      if (!LoadRecordPicture(demo.Stream, demo.Type, demo.Index, image + 1, false, picture)) {
        picture.SetSize(1, 1);
      }
      int64_t offset = 0;
      if (!WriteRecord(out, 1, picture, demo.Index.PlacementX[slot], demo.Index.PlacementY[slot],
                       offset)) {
        Die("write failed");
      }
    }
  }
}

// The animation writer replaced: the built-in palette's 256 colours and every frame whole.
Status WholeFramesGif(const Library& library, const AnimationLayout& layout,
                      const std::string& path) {
  GifAnimationWriter writer;
  Status status = writer.Open(path, layout.CanvasWidth, layout.CanvasHeight, BuiltInPalette(), 0);
  Bitmap8 picture;
  for (const AnimationFrame& frame : layout.Frames) {
    if (!status) return status;
    const auto slot = static_cast<size_t>(frame.Image) + 1;
    if (!LoadRecordPixels(library.Stream, library.Type, library.Index.Offsets[slot], frame.Width,
                          frame.Height, false, picture)) {
      return Status(StatusCode::ReadFailed, "read failed");
    }
    status = writer.AddFrame(picture, frame.X, frame.Y, GifDelayHundredths(10));
  }
  return status ? writer.Finish() : status;
}

// The sheet writer replaced: the same rows, unfiltered, at libpng's default level.
Status PlainSheetPng(const Library& library, int first, int last, const SheetLayout& layout,
                     const std::string& path) {
  const int64_t count = int64_t{last} - first + 1;
  const auto width = static_cast<int>(layout.Width());
  Bitmap8 band;
  int64_t bandRow = -1;
  return SavePngFile(
      path, width, static_cast<int>(layout.Height(count)), BuiltInPalette(),
      [&](int y, uint8_t* pixels) {
        if (y < layout.Gap) {
          std::memset(pixels, 0, static_cast<size_t>(width));
          return Status::Ok();
        }
        const int64_t row = (y - layout.Gap) / layout.PitchY();
        if (row != bandRow) {
          if (Status drawn = RenderSheetRow(library.Stream, library.Type, library.Index, first,
                                            last, layout, row, false, band);
              !drawn) {
            return drawn;
          }
          bandRow = row;
        }
        std::memcpy(pixels, band.ScanLine(static_cast<int>((y - layout.Gap) % layout.PitchY())),
                    static_cast<size_t>(width));
        return Status::Ok();
      });
}

// The processor time this process has used, in seconds: on a busy machine steadier than the clock.
double CpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int64_t FileBytes(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// What the optimiser makes of the file at path, in bytes; -1 when it is not installed or fails.
int64_t OptimisedBytes(const std::string& command, const std::string& /*path*/,
                       const std::string& out) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return -1;
  return FileBytes(out);
}

struct Case {
  std::string Name;
  std::function<Status(const std::string&)> Ours;
  std::function<Status(const std::string&)> Reference;
  bool Gif = false;
  bool Rgba = false;
};

void Run(const Case& c, const ScratchFolder& scratch) {
  const std::string ours = scratch.File("ours");
  const std::string reference = scratch.File("reference");
  std::vector<double> ratios;
  std::vector<double> cpuRatios;
  std::vector<double> ourTimes;
  std::vector<double> referenceTimes;
  for (int round = 0; round < kRounds; ++round) {
    Clock::time_point start = Clock::now();
    double cpu = CpuSeconds();
    if (!c.Reference(reference)) Die(c.Name + ": the reference failed");
    const double referenceTime = Seconds(Clock::now() - start);
    const double referenceCpu = CpuSeconds() - cpu;
    start = Clock::now();
    cpu = CpuSeconds();
    if (!c.Ours(ours)) Die(c.Name + ": the writer failed");
    const double ourTime = Seconds(Clock::now() - start);
    const double ourCpu = CpuSeconds() - cpu;
    ratios.push_back(ourTime / referenceTime);
    cpuRatios.push_back(ourCpu / referenceCpu);
    ourTimes.push_back(ourTime);
    referenceTimes.push_back(referenceTime);
  }
  const int64_t ourBytes = FileBytes(ours);
  const int64_t referenceBytes = FileBytes(reference);
  std::printf("%-30s %8.2f ms %8.2f ms  time ratio %.2f (processor %.2f)  bytes %7lld (was %7lld)",
              c.Name.c_str(), 1000 * Median(ourTimes), 1000 * Median(referenceTimes),
              Median(ratios), Median(cpuRatios), static_cast<long long>(ourBytes),
              static_cast<long long>(referenceBytes));
  const std::string optimised = scratch.File("optimised");
  int64_t best = -1;
  if (c.Gif && HaveTool("gifsicle")) {
    best = OptimisedBytes("gifsicle -O3 '" + reference + "' -o '" + optimised + "'", reference,
                          optimised);
    std::printf("   gifsicle -O3 %lld", static_cast<long long>(best));
  } else if (!c.Gif && HaveTool("optipng")) {
    // An RGBA sheet had no earlier writer: optipng works on ours, kept RGBA.
    std::system(("cp '" + (c.Rgba ? ours : reference) + "' '" + optimised + "'").c_str());
    best = OptimisedBytes(
        std::string("optipng -quiet -o2 ") + (c.Rgba ? "-nc -nb " : "") + "'" + optimised + "'",
        optimised, optimised);
    std::printf("   optipng -o2%s %lld", c.Rgba ? " -nc -nb" : "", static_cast<long long>(best));
  }
  if (best > 0) {
    std::printf(" (ours %.3f of it)", static_cast<double>(ourBytes) / static_cast<double>(best));
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  // An argument picks the outputs whose name holds it.
  const std::string only = argc > 1 ? argv[1] : "";
  ScratchFolder scratch;
  if (!WriteDemoLibrary(scratch.File("demo.wil"), scratch.File("demo.wix"), 2)) {
    Die("cannot write the demo library");
  }
  Library demo;
  OpenLibrary(scratch.File("demo.wil"), demo);
  WriteCopies(demo, scratch.File("copies.wil"));
  Library copies;
  OpenLibrary(scratch.File("copies.wil"), copies);

  std::vector<Case> cases;
  const auto gif = [&](const std::string& name, const Library& library, int first, int last) {
    const AnimationLayout layout = LayOutAnimation(library.Index, first, last, true);
    cases.push_back({name,
                     [&library, layout](const std::string& path) {
                       return WriteAnimationGif(library.Stream, library.Type, library.Index, layout,
                                                path, 10, false, 0);
                     },
                     [&library, layout](const std::string& path) {
                       return WholeFramesGif(library, layout, path);
                     },
                     true, false});
  };
  const auto sheet = [&](const std::string& name, const Library& library, bool rgba) {
    const int last = library.Index.LastIndex;
    cases.push_back({name,
                     [&library, last, rgba](const std::string& path) {
                       return WriteSheet(library.Stream, library.Type, library.Index, 0, last,
                                         SheetLayout{}, false,
                                         {path, rgba ? PngPixels::Rgba : PngPixels::Indexed, {}});
                     },
                     [&library, last](const std::string& path) {
                       return PlainSheetPng(library, 0, last, SheetLayout{}, path);
                     },
                     false, rgba});
  };
  gif("anim demo 34-45 (the coin)", demo, 34, 45);
  gif("anim demo, every image", demo, 0, demo.Index.LastIndex);
  gif("anim 40 x demo, every image", copies, 0, copies.Index.LastIndex);
  sheet("sheet demo", demo, false);
  sheet("sheet demo --rgba", demo, true);
  sheet("sheet 40 x demo", copies, false);
  sheet("sheet 40 x demo --rgba", copies, true);

  std::printf("%-30s %11s %11s  (median of %d rounds; reference = the writer replaced)\n", "output",
              "ours", "reference", kRounds);
  for (const Case& c : cases) {
    if (c.Name.find(only) != std::string::npos) Run(c, scratch);
  }
  return 0;
}
