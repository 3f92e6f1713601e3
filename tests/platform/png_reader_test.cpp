#include "platform/png_reader.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "platform/bmp_codec.h"
#include "platform/picture_file.h"
#include "platform/png_codec.h"
#include "support/picture_tools.h"
#include "support/temp_dir.h"
#include "support/test_pictures.h"

namespace vorl {
namespace {

using test::Bytes;
using test::TempDir;

// The pictures the editors write: one formula in the Python below and here.
constexpr int kWidth = 37;
constexpr int kHeight = 23;
uint8_t Red(int x, int y) { return static_cast<uint8_t>((x * 37 + y * 11) % 256); }
uint8_t Green(int x, int y) { return static_cast<uint8_t>((x * 5 + y * 71) % 256); }
uint8_t Blue(int x, int y) { return static_cast<uint8_t>(((x * 13) ^ (y * 7)) % 256); }
uint8_t Alpha(int x, int y) { return static_cast<uint8_t>((x * 29 + y * 3) % 256); }
uint8_t Grey(int x, int y) { return static_cast<uint8_t>((x * 9 + y * 17) % 256); }
uint8_t Index8(int x, int y) { return static_cast<uint8_t>((x * 3 + y * 5) % 256); }
uint8_t Index4(int x, int y) { return static_cast<uint8_t>((x + 2 * y) % 16); }
Rgb PaletteColour(int i) {
  return {static_cast<uint8_t>(i * 7 % 256), static_cast<uint8_t>(i * 13 % 256),
          static_cast<uint8_t>(255 - i)};
}

constexpr const char* kPillowScript = R"(
import sys
from PIL import Image
W, H = 37, 23
out = sys.argv[1]
def rgb(x, y): return ((x * 37 + y * 11) % 256, (x * 5 + y * 71) % 256, ((x * 13) ^ (y * 7)) % 256)
def alpha(x, y): return (x * 29 + y * 3) % 256
def grey(x, y): return (x * 9 + y * 17) % 256
def each(f): return [f(x, y) for y in range(H) for x in range(W)]
def picture(mode, f):
    im = Image.new(mode, (W, H))
    im.putdata(each(f))
    return im
palette = []
for i in range(256): palette += [i * 7 % 256, i * 13 % 256, 255 - i]
picture('RGB', rgb).save(out + '/pil-rgb.png')
picture('RGBA', lambda x, y: rgb(x, y) + (alpha(x, y),)).save(out + '/pil-rgba.png')
picture('L', grey).save(out + '/pil-grey.png')
picture('LA', lambda x, y: (grey(x, y), alpha(x, y))).save(out + '/pil-grey-alpha.png')
picture('1', lambda x, y: 255 * ((x + y) % 2)).save(out + '/pil-1bit.png')
# Not multiples of 257, so that 16 bits cut to 8 would not read as rounded.
picture('I;16', lambda x, y: min(grey(x, y) * 257 + 100, 65535)).save(out + '/pil-grey16.png')
p = picture('P', lambda x, y: (x * 3 + y * 5) % 256)
p.putpalette(palette)
p.save(out + '/pil-palette.png')
p.save(out + '/pil-palette-trns.png', transparency=0)
p4 = picture('P', lambda x, y: (x + 2 * y) % 16)
p4.putpalette(palette[:48])
p4.save(out + '/pil-palette4.png', bits=4)
picture('RGB', rgb).save(out + '/pil-rgb24.bmp')
picture('RGBA', lambda x, y: rgb(x, y) + (alpha(x, y),)).save(out + '/pil-rgba32.bmp')
)";

enum class Expect {
  Rgb,
  Rgba,
  Grey,
  GreyAlpha,
  OneBit,
  PaletteColours,
  PaletteTrns,
  Indexed8,
  Indexed4
};

// The colour a kind of file holds at a pixel, as 8-bit RGBA.
std::array<uint8_t, 4> Expected(Expect kind, int x, int y) {
  switch (kind) {
    case Expect::Rgb:
      return {Red(x, y), Green(x, y), Blue(x, y), 255};
    case Expect::Rgba:
      return {Red(x, y), Green(x, y), Blue(x, y), Alpha(x, y)};
    case Expect::Grey:
      return {Grey(x, y), Grey(x, y), Grey(x, y), 255};
    case Expect::GreyAlpha:
      return {Grey(x, y), Grey(x, y), Grey(x, y), Alpha(x, y)};
    case Expect::OneBit: {
      const auto level = static_cast<uint8_t>(255 * ((x + y) % 2));
      return {level, level, level, 255};
    }
    case Expect::PaletteColours:
    case Expect::PaletteTrns:
    case Expect::Indexed8:
    case Expect::Indexed4: {
      const uint8_t index = kind == Expect::Indexed4 ? Index4(x, y) : Index8(x, y);
      const Rgb c = PaletteColour(index);
      const uint8_t alpha = kind == Expect::PaletteTrns && index == 0 ? 0 : 255;
      return {c.red, c.green, c.blue, alpha};
    }
  }
  return {};
}

struct KindCase {
  const char* File;
  Expect Kind;
};

// Every kind of PNG (and BMP) of the pattern, written by Pillow and ImageMagick into dir. Returns
// what failed, or nothing.
std::string WriteEditorPictures(const TempDir& dir) {
  const test::RunResult pillow = test::RunPillow(dir, kPillowScript, {dir.Path()});
  if (pillow.ExitCode != 0) return "Pillow: " + pillow.Err;
  const std::vector<std::vector<std::string>> magick = {
      {"pil-rgb.png", "-interlace", "PNG", "PNG24:im-rgb-interlaced.png"},
      {"pil-rgb.png", "-depth", "16", "PNG48:im-rgb16.png"},
      {"pil-rgba.png", "-depth", "16", "PNG64:im-rgba16.png"},
      {"pil-rgba.png", "-interlace", "PNG", "-depth", "16", "PNG64:im-rgba16-interlaced.png"},
      {"pil-rgb.png", "BMP3:im-rgb24.bmp"},
      {"pil-rgba.png", "BMP:im-rgba32.bmp"},
  };
  for (const std::vector<std::string>& args : magick) {
    std::vector<std::string> paths = args;
    paths.front() = dir.File(paths.front());
    std::string& target = paths.back();
    const size_t colon = target.find(':');
    target = target.substr(0, colon + 1) + dir.File(target.substr(colon + 1));
    const test::RunResult run = test::RunImageMagick(dir, paths);
    if (run.ExitCode != 0) return "ImageMagick " + args.back() + ": " + run.Err;
  }
  return "";
}

void ExpectColours(const RgbaImage& colours, Expect kind) {
  ASSERT_EQ(colours.Width, kWidth);
  ASSERT_EQ(colours.Height, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* p = colours.At(x, y);
      ASSERT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), Expected(kind, x, y))
          << "pixel " << x << "," << y;
    }
  }
}

void ExpectKind(const TempDir& dir, const KindCase& kind) {
  DecodedPicture picture;
  const std::string path = dir.File(kind.File);
  ASSERT_TRUE(LoadPictureFile(path, picture).IsOk());
  EXPECT_EQ(picture.Width, kWidth);
  EXPECT_EQ(picture.Height, kHeight);
  const bool indexed = kind.Kind == Expect::Indexed8 || kind.Kind == Expect::Indexed4;
  ASSERT_EQ(picture.Indexed, indexed);
  if (!indexed) {
    EXPECT_TRUE(picture.Image.Empty());
    ExpectColours(picture.Colours, kind.Kind);
    return;
  }
  EXPECT_TRUE(picture.Colours.Empty());
  // The file's indexes unchanged and its palette, as for an 8-bit BMP; a shorter palette's
  // missing entries black.
  const int entries = kind.Kind == Expect::Indexed4 ? 16 : 256;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      ASSERT_EQ(picture.Image.Pixel(x, y),
                kind.Kind == Expect::Indexed4 ? Index4(x, y) : Index8(x, y));
    }
  }
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(picture.Image.Palette()[static_cast<size_t>(i)],
              i < entries ? PaletteColour(i) : Rgb{})
        << "entry " << i;
  }
  // The same file read by its own reader gives the same.
  DecodedPicture png;
  ASSERT_TRUE(LoadPngFile(path, png).IsOk());
  EXPECT_TRUE(png.Image.SamePixels(picture.Image));
}

// One test for the whole table: the editors run once (each case in a test of its own would run
// them again in every test process).
TEST(EditorPictures, EveryKindReadsWithEveryPixelRight) {
  TempDir dir;
  ASSERT_EQ(WriteEditorPictures(dir), "");
  const KindCase kinds[] = {
      {"pil-rgb.png", Expect::Rgb},
      {"pil-rgba.png", Expect::Rgba},
      {"pil-grey.png", Expect::Grey},
      {"pil-grey-alpha.png", Expect::GreyAlpha},
      {"pil-1bit.png", Expect::OneBit},
      {"pil-grey16.png", Expect::Grey},
      {"pil-palette.png", Expect::Indexed8},
      {"pil-palette-trns.png", Expect::PaletteTrns},
      {"pil-palette4.png", Expect::Indexed4},
      {"im-rgb-interlaced.png", Expect::Rgb},
      {"im-rgb16.png", Expect::Rgb},
      {"im-rgba16.png", Expect::Rgba},
      {"im-rgba16-interlaced.png", Expect::Rgba},
      {"pil-rgb24.bmp", Expect::Rgb},
      {"pil-rgba32.bmp", Expect::Rgba},
      {"im-rgb24.bmp", Expect::Rgb},
      {"im-rgba32.bmp", Expect::Rgba},
  };
  for (const KindCase& kind : kinds) {
    SCOPED_TRACE(kind.File);
    ExpectKind(dir, kind);
  }

  // The BMP functions that were there before answer as they did for true-colour files: the depth
  // and size, no pixels.
  for (const auto& [file, depth] :
       {std::pair{"pil-rgb24.bmp", 24}, std::pair{"im-rgba32.bmp", 32}}) {
    DecodedBmp bmp;
    ASSERT_TRUE(LoadBmpFile(dir.File(file), bmp).IsOk());
    EXPECT_EQ(bmp.BitsPerPixel, depth);
    EXPECT_EQ(bmp.Width, kWidth);
    EXPECT_TRUE(bmp.Image.Empty());
  }
}

Palette256 RandomPalette(std::mt19937& random) {
  Palette256 palette{};
  for (Rgb& colour : palette) {
    colour = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
              static_cast<uint8_t>(random())};
  }
  return palette;
}

class OurPngRoundTrip : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(OurPngRoundTrip, ReadsTheIndexesAndPaletteOurWriterWrote) {
  const auto [width, height] = GetParam();
  std::mt19937 random(static_cast<unsigned>(width * 131 + height));
  Bitmap8 picture(width, height);
  picture.SetPalette(RandomPalette(random));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.SetPixel(x, y, static_cast<uint8_t>(random()));
  }
  TempDir dir;
  ASSERT_TRUE(SavePngFile(dir.File("p.png"), picture).IsOk());
  DecodedPicture read;
  ASSERT_TRUE(LoadPngFile(dir.File("p.png"), read).IsOk());
  ASSERT_TRUE(read.Indexed);
  EXPECT_EQ(read.Width, width);
  EXPECT_EQ(read.Height, height);
  EXPECT_TRUE(read.Image.SamePixels(picture));
  EXPECT_EQ(read.Image.Palette(), picture.Palette());
}

INSTANTIATE_TEST_SUITE_P(Sizes, OurPngRoundTrip,
                         ::testing::Values(std::pair{1, 1}, std::pair{37, 23}, std::pair{2048, 3},
                                           std::pair{5, 700}));

// Forged files: chunks with right CRCs around whatever the test puts in them.
void PutU32(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(Bytes& out, const char* type, const Bytes& data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  PutU32(out, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

Bytes Deflated(const Bytes& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  EXPECT_EQ(compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  out.resize(size);
  return out;
}

// A PNG of the given header; rows of filter 0 and zero bytes, rowBytes each, unless idat is given.
Bytes ForgedPng(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, size_t rowBytes,
                const Bytes* idat = nullptr) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  PutU32(ihdr, width);
  PutU32(ihdr, height);
  ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, 0});
  PutChunk(out, "IHDR", ihdr);
  if (colourType == 3) PutChunk(out, "PLTE", Bytes(size_t{3} * 4, 0x40));
  if (idat != nullptr) {
    PutChunk(out, "IDAT", *idat);
  } else {
    PutChunk(out, "IDAT", Deflated(Bytes(static_cast<size_t>(height) * (rowBytes + 1), 0)));
  }
  PutChunk(out, "IEND", {});
  return out;
}

long PeakResidentKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

Status Decode(const Bytes& bytes, DecodedPicture& out) {
  return DecodePng(bytes.data(), bytes.size(), out);
}

TEST(PngReaderRefuses, EveryTruncationAndEverySingleDamagedByte) {
  const Bytes good = ForgedPng(5, 3, 8, 2, 15);
  DecodedPicture picture;
  ASSERT_TRUE(Decode(good, picture).IsOk());
  EXPECT_FALSE(picture.Indexed);
  for (size_t length = 0; length < good.size(); ++length) {
    const Bytes cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(length));
    const Status status = Decode(cut, picture);
    ASSERT_EQ(status.Code(), StatusCode::InvalidBitmap) << "cut to " << length;
    EXPECT_EQ(status.Message().rfind(kInvalidPngText, 0), 0u);
  }
  for (size_t at = 0; at < good.size(); ++at) {
    Bytes damaged = good;
    damaged[at] ^= 0x10;
    EXPECT_FALSE(Decode(damaged, picture).IsOk()) << "byte " << at;
  }
}

TEST(PngReaderRefuses, SizesBeyondTheLimitsBeforeAllocating) {
  DecodedPicture picture;
  // A side beyond the limit: libpng's own check.
  Status status = Decode(ForgedPng(kMaxPngReadSide + 1, 1, 8, 0, kMaxPngReadSide + 1), picture);
  EXPECT_EQ(status.Code(), StatusCode::TooLarge);
  EXPECT_NE(status.Message().find("at most 16384"), std::string::npos) << status.Message();
  // Sides within the limit whose area is not: ours.
  const Bytes tiny = Deflated(Bytes(16, 0));
  status = Decode(ForgedPng(kMaxPngReadSide, kMaxPngReadSide, 8, 6, 0, &tiny), picture);
  EXPECT_EQ(status.Code(), StatusCode::TooLarge);
  // An area within the limits that a file this short cannot hold: refused before the 64 MB of
  // pixels are allocated.
  status = Decode(ForgedPng(4096, 4096, 8, 6, 0, &tiny), picture);
  EXPECT_EQ(status.Code(), StatusCode::InvalidBitmap);
  EXPECT_NE(status.Message().find("too short"), std::string::npos) << status.Message();
  // No pixels at all.
  EXPECT_FALSE(Decode(ForgedPng(0, 3, 8, 2, 0), picture).IsOk());
}

TEST(PngReaderRefuses, TooLittlePixelDataAndAChunkDeclaredHuge) {
  DecodedPicture picture;
  const Bytes half = Deflated(Bytes(size_t{3} * 16, 0));  // a 5 × 3 RGB picture needs 3 × 16 bytes
  EXPECT_TRUE(Decode(ForgedPng(5, 3, 8, 2, 0, &half), picture).IsOk());
  const Bytes short2 = Deflated(Bytes(size_t{2} * 16, 0));
  EXPECT_EQ(Decode(ForgedPng(5, 3, 8, 2, 0, &short2), picture).Code(), StatusCode::InvalidBitmap);

  // An ancillary chunk that says it holds 2 GB, in a file of a few bytes: refused without the
  // reader taking (and clearing) memory for it, which the peak of resident memory would show.
  Bytes huge = ForgedPng(5, 3, 8, 2, 15);
  const Bytes tail = {0x7F, 0xFF, 0xFF, 0xF0, 't', 'E', 'X', 't', 'a', 'b'};
  huge.insert(huge.begin() + 33, tail.begin(), tail.end());  // after the signature and IHDR
  const long peakBefore = PeakResidentKb();
  EXPECT_EQ(Decode(huge, picture).Code(), StatusCode::InvalidBitmap);
  EXPECT_LT(PeakResidentKb() - peakBefore, 256 * 1024);
}

// The header of a picture is read from the file's head with the checks its decoder makes before
// it reads a pixel: a size can be judged without reading or decoding the pixels, and a header that
// fails fails as the decoder would.
TEST(PictureHeader, IsReadFromTheHeadWithTheDecodersChecks) {
  const auto header = [](const Bytes& file, size_t headBytes, PictureHeader& out) {
    return ReadPictureHeader(file.data(), std::min(headBytes, file.size()), file.size(), out);
  };
  PictureHeader read;
  // Headers whose pixels cannot be decoded: the size is known all the same.
  const Bytes junkPng = test::PngWithJunkPixels(8192, 8192, 200 << 10);
  ASSERT_TRUE(header(junkPng, kPictureHeadBytes, read));
  EXPECT_EQ(read.Width, 8192);
  EXPECT_EQ(read.Height, 8192);
  EXPECT_TRUE(read.Png);
  EXPECT_FALSE(read.Indexed);
  DecodedPicture picture;
  EXPECT_EQ(Decode(junkPng, picture).Code(), StatusCode::InvalidBitmap);
  const Bytes cutRle = test::Rle8BmpCutShort(8192, 8192);
  ASSERT_TRUE(header(cutRle, kPictureHeadBytes, read));
  EXPECT_EQ(read.Width, 8192);
  EXPECT_EQ(read.Height, 8192);
  EXPECT_FALSE(read.Png);
  EXPECT_TRUE(read.Indexed);
  DecodedBmp bitmap;
  EXPECT_EQ(DecodeBmp(cutRle.data(), cutRle.size(), bitmap).Code(), StatusCode::InvalidBitmap);

  // A head that ends inside a long chunk after the image header still gives the size.
  Bytes texted = ForgedPng(5, 3, 8, 3, 5);
  Bytes text(100 << 10, 'a');
  Bytes chunk;
  PutChunk(chunk, "tEXt", text);
  texted.insert(texted.begin() + 33, chunk.begin(), chunk.end());
  ASSERT_TRUE(header(texted, kPictureHeadBytes, read));
  EXPECT_EQ(read.Width, 5);
  EXPECT_TRUE(read.Indexed);

  // Beyond the limits, and every cut of a whole file: the header's failure is the decoder's.
  std::vector<Bytes> files = {ForgedPng(kMaxPngReadSide + 1, 1, 8, 0, kMaxPngReadSide + 1),
                              ForgedPng(kMaxPngReadSide, kMaxPngReadSide, 8, 6, 0, &text)};
  const Bytes good = ForgedPng(5, 3, 8, 2, 15);
  for (size_t length = 0; length < good.size(); ++length) {
    files.emplace_back(good.begin(), good.begin() + static_cast<ptrdiff_t>(length));
  }
  int failedHeaders = 0;
  for (const Bytes& file : files) {
    const Status status = header(file, file.size(), read);
    if (status) continue;
    ++failedHeaders;
    // The decoder the first bytes pick: fewer than a PNG's signature are not a PNG.
    DecodedBmp asBitmap;
    const Status decoded = HasPngSignature(file.data(), file.size())
                               ? Decode(file, picture)
                               : DecodeBmp(file.data(), file.size(), asBitmap);
    EXPECT_EQ(status.Code(), decoded.Code()) << file.size();
    EXPECT_EQ(status.Message(), decoded.Message()) << file.size();
  }
  EXPECT_GE(failedHeaders, 34);
}

TEST(PngReaderRefuses, FilesThatAreNotPicturesNamingThem) {
  TempDir dir;
  Bytes damaged = ForgedPng(5, 3, 8, 2, 15);
  damaged[20] ^= 1;
  test::WriteFileBytes(dir.File("damaged.png"), damaged);
  test::WriteFileBytes(dir.File("text.png"), Bytes{'h', 'e', 'l', 'l', 'o'});
  ASSERT_EQ(::mkfifo(dir.File("fifo.png").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.File("folder.png").c_str(), 0700), 0);
  for (const char* name : {"damaged.png", "text.png", "fifo.png", "folder.png", "missing.png"}) {
    DecodedPicture picture;
    const std::string path = dir.File(name);
    const Status status = LoadPngFile(path, picture);  // a FIFO must not hang the reading
    EXPECT_FALSE(status.IsOk()) << name;
    EXPECT_NE(status.Message().find(path), std::string::npos) << status.Message();
    EXPECT_EQ(LoadPictureFile(path, picture).IsOk(), false) << name;
  }
  DecodedPicture picture;
  EXPECT_EQ(LoadPngFile(dir.File("damaged.png"), picture)
                .Message()
                .rfind(std::string(kInvalidPngText) + ": " + dir.File("damaged.png"), 0),
            0u);
}

// A 16-bit 5-6-5 bit-field bitmap, top-down, and a 4-bit one.
TEST(BmpColours, BitFieldsTopDownAndRefusedDepths) {
  Bytes bmp = {'B', 'M'};
  auto u16 = [&](uint32_t v) {
    bmp.push_back(static_cast<uint8_t>(v));
    bmp.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  const uint32_t pixelsAt = 14 + 40 + 12;
  u32(0);
  u32(0);
  u32(pixelsAt);
  u32(40);
  u32(2);                          // width
  u32(static_cast<uint32_t>(-2));  // height: top-down
  u16(1);
  u16(16);
  u32(3);  // BI_BITFIELDS
  for (int i = 0; i < 5; ++i) u32(0);
  u32(0xF800);
  u32(0x07E0);
  u32(0x001F);
  u16(0xF800);  // red
  u16(0x07E0);  // green
  u16(0x001F);  // blue
  u16(0x8410);  // half of each: 16/31, 32/63, 16/31
  RgbaImage colours;
  ASSERT_TRUE(DecodeBmpColours(bmp.data(), bmp.size(), colours).IsOk());
  ASSERT_EQ(colours.Width, 2);
  const std::vector<uint8_t> expected = {255, 0, 0,   255, 0,   255, 0,   255,
                                         0,   0, 255, 255, 132, 130, 132, 255};
  EXPECT_EQ(colours.Pixels, expected);

  bmp[pixelsAt - 12] = 0x00;  // red mask 0xF000: still a run
  bmp[pixelsAt - 11] = 0xF0;
  EXPECT_TRUE(DecodeBmpColours(bmp.data(), bmp.size(), colours).IsOk());
  bmp[pixelsAt - 12] = 0x01;  // red mask 0xF001: not one run
  EXPECT_EQ(DecodeBmpColours(bmp.data(), bmp.size(), colours).Code(), StatusCode::InvalidBitmap);

  Bitmap8 indexed(3, 2);
  Palette256 palette{};
  palette[5] = {1, 2, 3};
  indexed.SetPalette(palette);
  indexed.SetPixel(2, 1, 5);
  Bytes eight = EncodeBmp(indexed);
  ASSERT_TRUE(DecodeBmpColours(eight.data(), eight.size(), colours).IsOk());
  EXPECT_EQ(colours, ColoursOf(indexed));
  EXPECT_EQ(colours.At(2, 1)[2], 3);
  eight[28] = 4;  // four bits a pixel
  EXPECT_EQ(DecodeBmpColours(eight.data(), eight.size(), colours).Code(), StatusCode::Refused);

  // A 1-bit bitmap of 8193 × 8193 pixels honestly holds them in 8 MB, but as colours it would
  // take 256 MiB and more: refused before anything is allocated for it.
  constexpr uint32_t kSide = 8193;
  constexpr uint32_t kStride = (kSide + 31) / 32 * 4;
  Bytes big = EncodeBmp(Bitmap8(1, 1));
  big.resize(14 + 40 + 8);
  const auto put32 = [&](size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b)
      big[at + static_cast<size_t>(b)] = static_cast<uint8_t>(v >> (8 * b));
  };
  put32(10, 14 + 40 + 8);  // pixels after a 2-entry colour table
  put32(18, kSide);
  put32(22, kSide);
  big[28] = 1;
  put32(46, 2);  // colours used
  big.resize(big.size() + size_t{kStride} * kSide, 0);
  DecodedBmp depthOnly;
  ASSERT_TRUE(DecodeBmp(big.data(), big.size(), depthOnly).IsOk());
  EXPECT_EQ(depthOnly.BitsPerPixel, 1);
  EXPECT_EQ(DecodeBmpColours(big.data(), big.size(), colours).Code(), StatusCode::TooLarge);
}

// The loader tells the formats by their bytes, not by the name.
TEST(PictureFile, ToldByContentNotByName) {
  TempDir dir;
  Bitmap8 picture(4, 2);
  picture.SetPixel(3, 1, 9);
  ASSERT_TRUE(SavePngFile(dir.File("png-named.bmp"), picture).IsOk());
  ASSERT_TRUE(SaveBmpFile(dir.File("bmp-named.png"), picture).IsOk());
  test::WriteFileBytes(dir.File("empty.bmp"), {});
  for (const char* name : {"png-named.bmp", "bmp-named.png"}) {
    DecodedPicture read;
    ASSERT_TRUE(LoadPictureFile(dir.File(name), read).IsOk()) << name;
    EXPECT_TRUE(read.Indexed);
    EXPECT_TRUE(read.Image.SamePixels(picture)) << name;
  }
  DecodedPicture empty;
  ASSERT_TRUE(LoadPictureFile(dir.File("empty.bmp"), empty).IsOk());
  EXPECT_FALSE(empty.Indexed);
  EXPECT_EQ(empty.Width, 0);
  Bytes damaged = EncodeBmp(picture);
  damaged[28] = 7;  // no such depth
  test::WriteFileBytes(dir.File("damaged.bmp"), damaged);
  EXPECT_EQ(LoadPictureFile(dir.File("damaged.bmp"), empty).Message(),
            std::string(kInvalidBitmapText) + ": " + dir.File("damaged.bmp"));
}

}  // namespace
}  // namespace vorl
