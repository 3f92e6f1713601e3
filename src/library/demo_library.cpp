#include "library/demo_library.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "library/library_format.h"
#include "library/library_writer.h"
#include "library/palette.h"
#include "platform/bitmap8.h"
#include "platform/file_stream.h"
#include "platform/little_endian.h"
#include "platform/write_aside.h"

namespace vorl {

namespace {

constexpr char kTitle[] = "VORL demo library";

// Colour ramps in the built-in palette, dark to light.
constexpr uint8_t kReds[] = {52, 53, 54, 55, 56, 57, 58};
constexpr uint8_t kGreens[] = {219, 220, 221, 222, 223, 224};
constexpr uint8_t kBlues[] = {162, 163, 169, 170, 171, 167, 168};
constexpr uint8_t kBrowns[] = {73, 75, 78, 79, 80, 81, 64};
constexpr uint8_t kGreys[] = {15, 11, 12, 10, 248, 247, 7, 246};

constexpr uint8_t kClear = 0;  // shown transparent by the game
constexpr uint8_t kRed = 249;
constexpr uint8_t kGreen = 250;
constexpr uint8_t kYellow = 251;
constexpr uint8_t kBlue = 252;
constexpr uint8_t kMagenta = 253;
constexpr uint8_t kCyan = 254;
constexpr uint8_t kWhite = 255;
constexpr uint8_t kOrange = 70;
constexpr uint8_t kBlack = 15;  // a near-black that is not the transparent index

template <size_t N>
uint8_t Ramp(const uint8_t (&ramp)[N], double t) {
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return ramp[static_cast<size_t>(std::lround(t * (N - 1)))];
}

struct DemoImage {
  Bitmap8 Picture;
  int16_t X = 0;
  int16_t Y = 0;
};

using Painter = std::function<uint8_t(int x, int y, int width, int height)>;

DemoImage Paint(int width, int height, int16_t x, int16_t y, const Painter& painter) {
  DemoImage image;
  image.Picture.SetPalette(BuiltInPalette());
  image.Picture.SetSize(width, height);
  image.X = x;
  image.Y = y;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col)
      image.Picture.SetPixel(col, row, painter(col, row, width, height));
  }
  return image;
}

double Distance(double x, double y, double cx, double cy) {
  return std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
}

Painter Checkerboard(int cell, uint8_t a, uint8_t b) {
  return [=](int x, int y, int, int) { return ((x / cell + y / cell) % 2 == 0) ? a : b; };
}

template <size_t N>
Painter HorizontalGradient(const uint8_t (&ramp)[N]) {
  return [&ramp](int x, int, int w, int) { return Ramp(ramp, w > 1 ? double(x) / (w - 1) : 0); };
}

template <size_t N>
Painter VerticalGradient(const uint8_t (&ramp)[N]) {
  return [&ramp](int, int y, int, int h) { return Ramp(ramp, h > 1 ? double(y) / (h - 1) : 0); };
}

// A filled circle with a darker rim on a transparent background.
Painter Disc(uint8_t fill, uint8_t rim) {
  return [=](int x, int y, int w, int h) -> uint8_t {
    const double r = std::min(w, h) / 2.0;
    const double d = Distance(x + 0.5, y + 0.5, w / 2.0, h / 2.0);
    if (d > r) return kClear;
    return d > r - 1.5 ? rim : fill;
  };
}

template <size_t N>
Painter Rings(const uint8_t (&ramp)[N]) {
  return [&ramp](int x, int y, int w, int h) {
    const double d = Distance(x, y, w / 2.0, h / 2.0);
    return ramp[static_cast<size_t>(d / 4) % N];
  };
}

// Diagonal stripes inside a diamond; the corners stay transparent.
Painter DiagonalStripes(uint8_t a, uint8_t b) {
  return [=](int x, int y, int w, int h) -> uint8_t {
    const double dx = std::abs(x - (w - 1) / 2.0) / (w / 2.0);
    const double dy = std::abs(y - (h - 1) / 2.0) / (h / 2.0);
    if (dx + dy > 1) return kClear;
    return ((x + y) / 4) % 2 == 0 ? a : b;
  };
}

// A small potion bottle: cork, neck and a round belly of liquid, on a transparent background.
uint8_t Potion(int x, int y, int w, int h) {
  const double cx = (w - 1) / 2.0;
  const int corkRows = h / 8;
  const int neckRows = h / 4;
  if (y < corkRows) return std::abs(x - cx) <= w / 8.0 ? kBrowns[4] : kClear;
  if (y < neckRows) return std::abs(x - cx) <= w / 8.0 ? kGreys[6] : kClear;
  const double r = (h - neckRows) / 2.0;
  const double d = Distance(x, y, cx, neckRows + r - 0.5);
  if (d > std::min(r, w / 2.0)) return kClear;
  if (d > std::min(r, w / 2.0) - 1.2) return kBlack;
  if (y < neckRows + r * 0.6) return kGreys[7];                      // air above the liquid
  return (x - cx) < -r / 3 && y < neckRows + r ? kWhite : kMagenta;  // liquid with a highlight
}

// A landscape: sky, sun, hills and ground, the size of a large game tile.
uint8_t Landscape(int x, int y, int w, int h) {
  const double horizon = h * 0.6;
  if (Distance(x, y, w * 0.75, h * 0.22) < h * 0.11) return kYellow;
  const double hill = horizon - h * 0.12 * (1 + std::sin(x * 6.283 / w * 1.5));
  if (y < hill) return Ramp(kBlues, y / hill);
  if (y < horizon + 4) return Ramp(kGreens, 1.0 - (y - hill) / (horizon + 4 - hill));
  return Ramp(kBrowns, (y - horizon) / (h - horizon));
}

// A wall of bricks with mortar lines.
uint8_t Bricks(int x, int y, int, int) {
  const int row = y / 8;
  const int shifted = x + (row % 2) * 8;
  if (y % 8 == 7 || shifted % 16 == 15) return kGreys[5];
  return kReds[static_cast<size_t>(2 + (row + shifted / 16) % 3)];
}

// A simple cross-shaped marker, as used to mark a spot on the ground.
uint8_t Cross(int x, int y, int w, int h) {
  const bool vertical = std::abs(2 * x - (w - 1)) <= w / 5;
  const bool horizontal = std::abs(2 * y - (h - 1)) <= h / 5;
  return vertical || horizontal ? kRed : kClear;
}

// Frame k of n of a coin spinning about its upright axis: its width follows the turn, and its
// placement puts the middle of its bottom edge at the origin, so played with placements the coin
// turns on the spot.
DemoImage CoinFrame(int k, int n) {
  constexpr int kSide = 32;
  const double turn = std::cos(k * 2 * 3.14159265358979 / n);
  const int width = 2 * std::max(2, static_cast<int>(std::lround(kSide / 2.0 * std::abs(turn))));
  const bool front = turn >= 0;
  return Paint(width, kSide, static_cast<int16_t>(-width / 2), -kSide,
               [=](int x, int y, int w, int h) -> uint8_t {
                 const double dx = (x + 0.5 - w / 2.0) / (w / 2.0);
                 const double dy = (y + 0.5 - h / 2.0) / (h / 2.0);
                 const double d = dx * dx + dy * dy;
                 if (d > 1) return kClear;
                 if (d > 0.72 || w <= 4) return kBrowns[2];
                 if (!front) return Ramp(kBrowns, 0.6 + 0.4 * (1 - dy) / 2);
                 if (dx < -0.2 && dx > -0.5 && dy < 0.3) return kWhite;  // the shine
                 return dy < 0 ? kYellow : kBrowns[6];
               });
}

// Frame k of a torch whose flame flickers above a still handle: the frames differ in height and
// their placement puts the bottom of the handle at the origin, so only the flame moves.
DemoImage TorchFrame(int k) {
  constexpr int kFlames[] = {18, 22, 26, 23, 20, 24, 28, 24};
  constexpr int kSway[] = {-2, -1, 0, 1, 2, 1, 0, -1};
  constexpr int kWidth = 16;
  constexpr int kHandle = 14;
  const int flame = kFlames[k % 8];
  const int sway = kSway[k % 8];
  return Paint(kWidth, flame + kHandle, -kWidth / 2, static_cast<int16_t>(-(flame + kHandle)),
               [=](int x, int y, int w, int) -> uint8_t {
                 if (y >= flame) {
                   if (y == flame) return std::abs(x - 7.5) < 4 ? kGreys[5] : kClear;  // the band
                   return std::abs(x - 7.5) < 2 ? kBrowns[2 + (y % 3 == 0)] : kClear;
                 }
                 const double t = (y + 0.5) / flame;  // 0 at the tip, 1 at the handle
                 const double centre = (w - 1) / 2.0 + sway * (1 - t);
                 const double half = 6.5 * std::sin(3.14159265358979 / 2 * std::pow(t, 0.8));
                 const double d = std::abs(x - centre);
                 if (d > half) return kClear;
                 if (d < half * 0.35 && t > 0.35) return kYellow;
                 if (d < half * 0.7) return kOrange;
                 return kReds[3];
               });
}

std::vector<DemoImage> DemoImages() {
  std::vector<DemoImage> images;
  auto add = [&](int w, int h, int x, int y, const Painter& p) {
    images.push_back(Paint(w, h, static_cast<int16_t>(x), static_cast<int16_t>(y), p));
  };
  auto empty = [&](int w) { add(w, 1, 0, 0, [](int, int, int, int) { return kClear; }); };

  add(64, 64, -32, -32, Checkerboard(8, kGreys[4], kGreys[6]));
  empty(1);
  add(96, 48, -48, -24, HorizontalGradient(kReds));
  add(33, 33, -16, -16, Disc(kBlue, kBlack));
  add(200, 150, -100, -120, Landscape);
  empty(4);
  add(0, 0, 0, 0, [](int, int, int, int) { return kClear; });
  add(40, 40, -20, -20, DiagonalStripes(kRed, kYellow));
  add(24, 32, 5, -30, Potion);
  add(8, 8, 0, 0, Checkerboard(1, kBlack, kWhite));
  empty(1);
  add(17, 9, 3, -4, VerticalGradient(kGreens));
  add(120, 80, -60, -40, Rings(kBlues));
  add(63, 21, -31, 10, HorizontalGradient(kGreys));
  add(48, 48, -24, -44, Bricks);
  add(15, 15, -7, -7, Cross);
  add(1, 1, 0, 0,
      [](int, int, int, int) { return kWhite; });  // 1 × 1 with a colour: still an empty slot
  empty(1);
  add(57, 57, 12, -57, Disc(kGreen, kGreens[0]));
  add(31, 47, -15, -46, Potion);
  add(128, 32, -64, -16, HorizontalGradient(kBlues));
  add(9, 13, 4, 6, DiagonalStripes(kCyan, kMagenta));
  add(160, 120, -80, -60, Rings(kReds));
  empty(4);
  add(101, 37, -50, -18, Bricks);
  add(16, 16, -8, -8, Checkerboard(4, kRed, kBlue));
  add(77, 77, -38, -70, Disc(kYellow, kBrowns[2]));
  add(12, 100, -6, -100, VerticalGradient(kBrowns));
  add(199, 11, -99, 0, HorizontalGradient(kGreens));
  empty(1);
  add(45, 30, 20, 15, DiagonalStripes(kGreen, kBlack));
  add(80, 60, -40, -55, Landscape);
  add(25, 25, -12, -12, Cross);
  add(150, 150, -75, -75, Rings(kGreys));

  // Animations whose placements line up, appended so the numbers of the images above stay.
  constexpr int kCoinFrames = 12;
  for (int k = 0; k < kCoinFrames; ++k) images.push_back(CoinFrame(k, kCoinFrames));
  empty(1);
  for (int k = 0; k < 8; ++k) images.push_back(TorchFrame(k));
  return images;
}

std::vector<uint8_t> DemoHeader(int libraryType, int64_t length, uint32_t count) {
  std::vector<uint8_t> header(static_cast<size_t>(length), 0);
  header[0] = libraryType == 2 ? kType2Mark : 0x01;
  std::memcpy(header.data() + 2, kTitle, sizeof kTitle - 1);
  StoreLE<uint32_t>(header.data() + kImageCountOffset, count);
  return header;
}

}  // namespace

Status WriteDemoLibrary(const std::string& libraryPath, const std::string& indexPath,
                        int libraryType) {
  if (libraryType != 1 && libraryType != 2) {
    return Status(StatusCode::Refused, "The library type must be 1 or 2.");
  }
  const LibraryLayout layout = LayoutOf(libraryType);
  const std::vector<DemoImage> images = DemoImages();
  const auto count = static_cast<uint32_t>(images.size());

  // Both files are written aside and put in place together, whole.
  WriteAsideFile libraryFile;
  WriteAsideFile indexFile;
  Status status = libraryFile.Open(libraryPath);
  if (status) status = indexFile.Open(indexPath);
  if (!status) return status;
  FileStream& library = libraryFile.Stream();
  status = library.Write(DemoHeader(libraryType, layout.LibraryHeaderSize, count).data(),
                         layout.LibraryHeaderSize);
  if (!status) return status;

  std::vector<uint8_t> index = DemoHeader(libraryType, layout.IndexHeaderSize, count);
  for (const DemoImage& image : images) {
    int64_t offset = 0;
    status = WriteRecord(library, libraryType, image.Picture, image.X, image.Y, offset);
    if (!status) return status;
    uint8_t entry[4];
    StoreLE<uint32_t>(entry, static_cast<uint32_t>(offset));
    index.insert(index.end(), entry, entry + 4);
  }
  status = indexFile.Stream().Write(index.data(), static_cast<int64_t>(index.size()));
  if (!status) return status;
  return CommitBoth(libraryFile, indexFile);
}

}  // namespace vorl
