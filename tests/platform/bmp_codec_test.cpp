/*
 * Checks the bitmap codec from both sides: pictures are encoded and read back, and files assembled
 * byte by byte are decoded and compared with the picture they stand for. A FileSpec describes such
 * a file, BuildFile turns it into bytes, and Decode passes them to DecodeBmp. Keeping the builder
 * apart from EncodeBmp means a mistake shared by encoder and decoder cannot hide, and it allows
 * files that the encoder would not write. The last tests go through real files in a temporary
 * directory, to cover saving, loading and the error texts. Random pictures come from fixed seeds,
 * so a failure can be repeated.
 */
#include "platform/bmp_codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "support/temp_dir.h"

namespace vorl {
namespace {

using test::Bytes;

// Appends little-endian fields, to build small bitmap files in the tests.
class ByteWriter {
 public:
  void U8(uint8_t value) { FBytes.push_back(value); }
  // The casts keep the low eight bits, so the low byte goes out first: 0x0436 becomes 36 04. U32
  // builds on this by sending its low half first.
  void U16(uint16_t value) {
    U8(static_cast<uint8_t>(value));
    U8(static_cast<uint8_t>(value >> 8));
  }
  void U32(uint32_t value) {
    U16(static_cast<uint16_t>(value));
    U16(static_cast<uint16_t>(value >> 16));
  }
  void Raw(const Bytes& bytes) { FBytes.insert(FBytes.end(), bytes.begin(), bytes.end()); }
  void Zeros(size_t count) { FBytes.resize(FBytes.size() + count, 0); }
  // The reference points into the writer and lasts only as long as it does, so BuildFile takes a
  // copy before changing the bytes.
  const Bytes& Result() const { return FBytes; }

 private:
  Bytes FBytes;
};

// Reads a little-endian field of an encoded file.
uint32_t FieldAt(const Bytes& bytes, size_t offset, int size) {
  uint32_t value = 0;
  // Goes from the highest byte down, so the bytes 36 04 00 00 read as 0x436, which is 1078. at()
  // throws if the field runs past the end, instead of reading stray memory.
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes.at(offset + i);
  return value;
}

// The palette entry the test files give colour i: distinct per index.
Rgb TestColour(int i) {
  // The first two components add up to 255 for i from 0 to 255, so no entry is black and a palette
  // slot left unfilled can be told from a written one. The third wraps: i = 250 gives 1753, stored
  // as 217.
  return Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
             static_cast<uint8_t>(i * 7 + 3)};
}

// What goes into a hand-built bitmap file. Defaults give a valid 8-bit BI_RGB file once the
// pixels are filled in.
struct FileSpec {
  // 12 selects the core header, with 16-bit sizes and three-byte palette entries. Any other value
  // gets the 40-byte field set, even a size the decoder must refuse.
  uint32_t headerSize = 40;
  int32_t width = 0;
  // Negative for a top-down file; pixels must then be supplied in that row order, as BuildFile
  // does not reorder them.
  int32_t height = 0;
  uint16_t planes = 1;
  uint16_t bitsPerPixel = 8;
  uint32_t compression = 0;
  // Only the count declared in the header. It is separate from paletteEntries so that a test can
  // make the two disagree.
  uint32_t colorsUsed = 0;
  uint32_t paletteEntries = 256;  // entries actually written
  bool masks = false;             // three masks after a 40-byte header (BI_BITFIELDS)
  // When not set, the pixels follow directly after the palette. A set value moves them, and may
  // cut into the palette or leave a gap.
  std::optional<uint32_t> pixelOffset;
  Bytes pixels;  // as stored in the file
};

// Performs no checks, since many tests need a file that contradicts itself. The order of the
// writes is the file format: 14 bytes of file header, info header, optional masks, palette,
// pixels.
Bytes BuildFile(const FileSpec& layout) {
  const bool core = layout.headerSize == 12;
  const uint32_t entrySize = core ? 3 : 4;
  // For the default layout this is 14 + 40 = 54, and 256 entries of four bytes put the pixels at
  // 1078. With a core header it is 26, and the entries take three bytes.
  const uint32_t headerEnd = 14 + layout.headerSize + (layout.masks ? 12 : 0);
  const uint32_t offset =
      layout.pixelOffset.value_or(headerEnd + layout.paletteEntries * entrySize);
  ByteWriter out;
  out.U8('B');
  out.U8('M');
  out.U32(offset + static_cast<uint32_t>(layout.pixels.size()));
  out.U32(0);
  out.U32(offset);
  out.U32(layout.headerSize);
  if (core) {
    out.U16(static_cast<uint16_t>(layout.width));
    out.U16(static_cast<uint16_t>(layout.height));
    out.U16(layout.planes);
    out.U16(layout.bitsPerPixel);
  } else {
    // The cast keeps the two's complement bits, so a height of -3 is stored as 0xFFFFFFFD and
    // reads back as -3.
    out.U32(static_cast<uint32_t>(layout.width));
    out.U32(static_cast<uint32_t>(layout.height));
    out.U16(layout.planes);
    out.U16(layout.bitsPerPixel);
    out.U32(layout.compression);
    out.U32(static_cast<uint32_t>(layout.pixels.size()));
    // The two resolution fields. They are nonzero here while EncodeBmp writes 0, so the tests
    // cover both.
    out.U32(2835);
    out.U32(2835);
    out.U32(layout.colorsUsed);
    out.U32(0);
    // The guard also matters for sizes below 40, such as the refused 20: the unsigned subtraction
    // would wrap to a huge count.
    if (layout.headerSize > 40) out.Zeros(layout.headerSize - 40);  // masks, colour space: not read
  }
  if (layout.masks) out.Zeros(12);
  for (uint32_t i = 0; i < layout.paletteEntries; ++i) {
    const Rgb colour = TestColour(static_cast<int>(i));
    // Palette entries are stored blue first; the core form has no fourth byte.
    out.U8(colour.blue);
    out.U8(colour.green);
    out.U8(colour.red);
    if (!core) out.U8(0);
  }
  Bytes bytes = out.Result();
  // With an offset of 118, for example, the 1078 bytes of header and palette are cut to 118, which
  // leaves 16 entries.
  bytes.resize(offset, 0);  // a gap before the pixels, or a palette cut short by the offset
  bytes.insert(bytes.end(), layout.pixels.begin(), layout.pixels.end());
  return bytes;
}

// A picture from its rows, top row first.
Bitmap8 MakeImage(const std::vector<Bytes>& rows) {
  // The first row sets the width. The others must be at least as long, since rows[y][x] is not
  // checked; an empty list throws at at(0).
  Bitmap8 image(static_cast<int>(rows.at(0).size()), static_cast<int>(rows.size()));
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) image.SetPixel(x, y, rows[y][x]);
  }
  return image;
}

// The rows of an 8-bit picture as an uncompressed file stores them.
Bytes StoredRows(const Bitmap8& image, bool topDown) {
  Bytes bytes;
  for (int i = 0; i < image.Height(); ++i) {
    // Bottom-up files start with the last row: with a height of 3, i = 0 picks y = 2.
    const int y = topDown ? i : image.Height() - 1 - i;
    bytes.insert(bytes.end(), image.ScanLine(y), image.ScanLine(y) + image.Width());
    // Fills each row up to the stride with zeros, so a row of 3 pixels with a stride of 4 gets
    // one.
    bytes.resize(bytes.size() + (image.Stride() - image.Width()), 0);
  }
  return bytes;
}

Status Decode(const Bytes& bytes, DecodedBmp& out) {
  return DecodeBmp(bytes.data(), bytes.size(), out);
}

// Compares the whole text, so decoding from memory must not add anything to it. Loading from a
// file appends the path, which is why those tests check the message themselves.
void ExpectInvalid(const Status& status) {
  EXPECT_EQ(status.Code(), StatusCode::InvalidBitmap);
  EXPECT_EQ(status.Message(), kInvalidBitmapText);
}

// Takes its values from the caller's generator, palette first and then pixels row by row. Changing
// that order, or the order of the calls, changes every picture that follows.
Bitmap8 RandomImage(std::mt19937& random, int width, int height) {
  Bitmap8 image(width, height);
  // Draws int because the standard does not allow uint8_t as the type of this distribution; the
  // values are narrowed where they are used.
  std::uniform_int_distribution<int> byte(0, 255);
  Palette256 palette;
  for (Rgb& colour : palette) {
    colour = Rgb{static_cast<uint8_t>(byte(random)), static_cast<uint8_t>(byte(random)),
                 static_cast<uint8_t>(byte(random))};
  }
  image.SetPalette(palette);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.SetPixel(x, y, static_cast<uint8_t>(byte(random)));
  }
  return image;
}

TEST(BmpCodec, RandomPicturesRoundTrip) {
  std::mt19937 random(20240611);
  std::vector<std::pair<int, int>> sizes;
  // Widths 1 to 9 meet every remainder modulo 4, so each possible amount of row padding occurs.
  // The height varies along with it, from 1 to 4.
  for (int width = 1; width <= 9; ++width) sizes.emplace_back(width, 1 + width % 4);
  // Adds larger shapes: 37 and 301 need three bytes of padding, 256 needs none, and 1 by 300 is
  // nearly all padding.
  sizes.insert(sizes.end(), {{37, 23}, {256, 3}, {1, 300}, {301, 117}});
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const Bitmap8 image = RandomImage(random, width, height);
    const Bytes bytes = EncodeBmp(image);
    DecodedBmp decoded;
    ASSERT_TRUE(Decode(bytes, decoded).IsOk());
    EXPECT_EQ(decoded.Width, width);
    EXPECT_EQ(decoded.Height, height);
    EXPECT_EQ(decoded.BitsPerPixel, 8);
    EXPECT_TRUE(decoded.Image.SamePixels(image));
    EXPECT_EQ(decoded.Image.Palette(), image.Palette());
  }
}

TEST(BmpCodec, IndexesSurviveAPaletteOfOneColour) {
  // Every entry black: a reader that matched colours instead of keeping indexes would collapse
  // all pixels to one index.
  Bitmap8 image(16, 16);
  // Uses each index exactly once: i = 18 lands at x = 2, y = 1.
  for (int i = 0; i < 256; ++i) image.SetPixel(i % 16, i / 16, static_cast<uint8_t>(i));
  DecodedBmp decoded;
  ASSERT_TRUE(Decode(EncodeBmp(image), decoded).IsOk());
  EXPECT_TRUE(decoded.Image.SamePixels(image));
}

TEST(BmpCodec, EncodedLayoutFieldByField) {
  Bitmap8 image = MakeImage({{1, 2, 3}, {4, 5, 6}});
  Palette256 palette{};
  palette[0] = Rgb{10, 20, 30};
  palette[255] = Rgb{200, 100, 50};
  image.SetPalette(palette);
  const Bytes bytes = EncodeBmp(image);

  // File header, info header and 256 four-byte entries: 1078.
  const uint32_t offset = 14 + 40 + 1024;
  // Must stop the test on failure, because the checks below index the bytes and form iterators
  // without testing the size. Two rows of three pixels, padded to four, make 1086 bytes.
  ASSERT_EQ(bytes.size(), offset + 2 * 4);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(FieldAt(bytes, 2, 4), bytes.size());  // bfSize
  EXPECT_EQ(FieldAt(bytes, 6, 4), 0u);            // reserved
  EXPECT_EQ(FieldAt(bytes, 10, 4), offset);       // bfOffBits
  EXPECT_EQ(FieldAt(bytes, 14, 4), 40u);          // biSize
  EXPECT_EQ(FieldAt(bytes, 18, 4), 3u);           // width
  EXPECT_EQ(FieldAt(bytes, 22, 4), 2u);           // height, positive: bottom-up
  EXPECT_EQ(FieldAt(bytes, 26, 2), 1u);           // planes
  EXPECT_EQ(FieldAt(bytes, 28, 2), 8u);           // bits per pixel
  EXPECT_EQ(FieldAt(bytes, 30, 4), 0u);           // BI_RGB
  EXPECT_EQ(FieldAt(bytes, 34, 4), 8u);           // biSizeImage = stride × height
  EXPECT_EQ(FieldAt(bytes, 38, 4), 0u);           // resolution
  EXPECT_EQ(FieldAt(bytes, 42, 4), 0u);
  EXPECT_EQ(FieldAt(bytes, 46, 4), 0u);  // colours used: 0 = all 256
  EXPECT_EQ(FieldAt(bytes, 50, 4), 0u);  // colours important
  EXPECT_EQ(Bytes(bytes.begin() + 54, bytes.begin() + 58), (Bytes{30, 20, 10, 0}));
  // Entry 255 starts at 54 + 1020 = 1074 and ends exactly where the pixels begin.
  EXPECT_EQ(Bytes(bytes.begin() + 54 + ptrdiff_t{4} * 255, bytes.begin() + offset),
            (Bytes{50, 100, 200, 0}));
  // Bottom row first, each padded with a zero to four bytes.
  EXPECT_EQ(Bytes(bytes.begin() + offset, bytes.end()), (Bytes{4, 5, 6, 0, 1, 2, 3, 0}));
}

TEST(BmpCodec, ReadsEveryHeaderForm) {
  struct Case {
    uint32_t headerSize;
    bool topDown;
  };
  // The 12-byte form appears only bottom-up: its height is an unsigned 16-bit field, so -3 would
  // be read as 65533.
  const Case cases[] = {{12, false}, {40, false},  {40, true},  {52, false},
                        {56, false}, {108, false}, {108, true}, {124, false}};
  const Bitmap8 expected = MakeImage({{1, 2, 3}, {4, 5, 6}, {250, 0, 7}});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.headerSize) + (c.topDown ? " top-down" : " bottom-up"));
    FileSpec layout;
    layout.headerSize = c.headerSize;
    layout.width = 3;
    layout.height = c.topDown ? -3 : 3;
    // The row order has to agree with the sign of the height set above, or the picture would come
    // out upside down.
    layout.pixels = StoredRows(expected, c.topDown);
    DecodedBmp decoded;
    ASSERT_TRUE(Decode(BuildFile(layout), decoded).IsOk());
    EXPECT_EQ(decoded.Width, 3);
    EXPECT_EQ(decoded.Height, 3);
    EXPECT_EQ(decoded.BitsPerPixel, 8);
    EXPECT_TRUE(decoded.Image.SamePixels(expected));
    EXPECT_EQ(decoded.Image.Palette()[0], TestColour(0));
    // A late entry exposes a wrong entry size. Entry 0 starts at the same place either way, but
    // entry 250 lies 750 bytes in with three-byte entries and 1000 with four.
    EXPECT_EQ(decoded.Image.Palette()[250], TestColour(250));
    EXPECT_EQ(decoded.Image.Palette()[255], TestColour(255));
  }
}

TEST(BmpCodec, ShortPaletteKeepsIndexesAndFillsBlack) {
  struct Case {
    const char* name;
    uint32_t headerSize;
    uint32_t colorsUsed;
    uint32_t written;
  };
  // The first case declares its 16 entries. The other two declare none, so the count must come
  // from the room before the pixels: 20 bytes / 4 = 5 entries, or 15 / 3 = 5 with the core header.
  const Case cases[] = {
      {"biClrUsed", 40, 16, 16},
      {"room before the pixels", 40, 0, 5},
      {"core header, room before the pixels", 12, 0, 5},
  };
  // Holds indexes on both sides of each palette's end, such as 4 and 5, or 15 and 16. Those
  // without a colour must still come back unchanged.
  const Bitmap8 expected = MakeImage({{0, 4, 5, 200}, {255, 15, 16, 1}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileSpec layout;
    layout.headerSize = c.headerSize;
    layout.width = 4;
    layout.height = 2;
    layout.colorsUsed = c.colorsUsed;
    layout.paletteEntries = c.written;
    layout.pixels = StoredRows(expected, false);
    DecodedBmp decoded;
    ASSERT_TRUE(Decode(BuildFile(layout), decoded).IsOk());
    EXPECT_TRUE(decoded.Image.SamePixels(expected));
    const Palette256& palette = decoded.Image.Palette();
    EXPECT_EQ(palette[c.written - 1], TestColour(static_cast<int>(c.written - 1)));
    // Black can only mean unfilled here, as TestColour gives no black entry.
    for (uint32_t i = c.written; i < 256; ++i) EXPECT_EQ(palette[i], Rgb{}) << i;
  }
}

// The rows of an RLE8 picture, top row first, and the stream that encodes it.
struct RleCase {
  const char* name;
  std::vector<Bytes> rows;
  Bytes stream;
};

// A 37 × 23 picture whose every row is encoded to its padded width of 40: on even rows a run of
// 30 and an absolute run of 10, on odd rows one run of 40; the last three pixels of each row fall
// in the padding and are dropped.
RleCase PaddedRowSpill() {
  RleCase c{"rows encoded to their padded width", {}, {}};
  // y counts rows in stream order, so y = 0 is the bottom of the picture.
  for (int y = 0; y < 23; ++y) {
    // Runs from 1 to 23 and so never equals 0, the index of pixels that were not written.
    const uint8_t fill = static_cast<uint8_t>(y + 1);
    Bytes row(37, fill);
    if (y % 2 == 0) {
      // A run of 30, then the escape 0 with a count of 10 for the absolute run. Ten is even, so no
      // filler byte follows it.
      c.stream.insert(c.stream.end(), {30, fill, 0, 10});
      for (int x = 30; x < 40; ++x) c.stream.push_back(static_cast<uint8_t>(100 + x));
      // Columns 30 to 36 keep the values 130 to 136; 137 to 139 are in the stream but not in the
      // expected row.
      for (int x = 30; x < 37; ++x) row[x] = static_cast<uint8_t>(100 + x);
    } else {
      c.stream.insert(c.stream.end(), {40, fill});
    }
    c.stream.insert(c.stream.end(), {0, 0});
    c.rows.insert(c.rows.begin(), row);  // the stream goes bottom-up
  }
  c.stream.insert(c.stream.end(), {0, 1});
  return c;
}

// Compression 1 with the default depth of 8 is RLE8. The size is not matched against the stream,
// so the refusal tests can pass streams that do not fit.
Bytes RleFile(int width, int height, const Bytes& stream) {
  FileSpec layout;
  layout.width = width;
  layout.height = height;
  layout.compression = 1;
  layout.pixels = stream;
  return BuildFile(layout);
}

TEST(BmpCodec, DecodesRle8) {
  // The delta case shows the cursor at work. 2 2 writes two pixels of the bottom row and 0 0 moves
  // up a row; 1 3 writes one pixel, leaving x = 1. 0 2 2 1 then moves two right and one up, to x =
  // 3 in the top row, where 2 4 writes the last two pixels. Everything skipped stays 0.
  const RleCase cases[] = {
      {"encoded runs, end of line, end of bitmap",
       {{7, 7, 7, 9}, {5, 5, 6, 6}},
       {2, 5, 2, 6, 0, 0, 3, 7, 1, 9, 0, 1}},
      {"absolute run of odd length, padded", {{1, 2, 3, 8, 8}}, {0, 3, 1, 2, 3, 0, 2, 8, 0, 1}},
      {"absolute run of even length", {{4, 5, 6, 7, 1}}, {0, 4, 4, 5, 6, 7, 1, 1, 0, 1}},
      {"delta leaves index 0 behind",
       {{0, 0, 0, 4, 4}, {3, 0, 0, 0, 0}, {2, 2, 0, 0, 0}},
       {2, 2, 0, 0, 1, 3, 0, 2, 2, 1, 2, 4, 0, 1}},
      {"end of bitmap leaves the rest blank", {{0, 0, 0}, {0, 0, 0}, {6, 0, 0}}, {1, 6, 0, 1}},
      {"all rows complete, no end marker", {{3, 3}, {2, 2}}, {2, 2, 0, 0, 2, 3}},
      {"end of line after the last row, no end marker", {{3, 3}, {2, 2}}, {2, 2, 0, 0, 2, 3, 0, 0}},
      {"stray byte after the last row", {{3, 3}, {2, 2}}, {2, 2, 0, 0, 2, 3, 0}},
      PaddedRowSpill(),
  };
  for (const RleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap8 expected = MakeImage(c.rows);
    DecodedBmp decoded;
    ASSERT_TRUE(Decode(RleFile(expected.Width(), expected.Height(), c.stream), decoded).IsOk());
    EXPECT_EQ(decoded.BitsPerPixel, 8);
    EXPECT_TRUE(decoded.Image.SamePixels(expected));
    EXPECT_EQ(decoded.Image.Palette()[9], TestColour(9));
  }
}

// Each patched or rebuilt case starts from one valid file and changes as little as it can, so that
// the refusal can be put down to the named fault.
TEST(BmpCodec, RefusesMalformedFiles) {
  const Bitmap8 picture = MakeImage({{1, 2, 3}, {4, 5, 6}});
  FileSpec valid;
  valid.width = 3;
  valid.height = 2;
  valid.pixels = StoredRows(picture, false);
  const Bytes validFile = BuildFile(valid);

  // Changes a copy of the description and builds the file again, so the offset and size fields
  // follow the change.
  auto with = [&](auto change) {
    FileSpec layout = valid;
    change(layout);
    return BuildFile(layout);
  };
  // Overwrites bytes of the finished file instead, for fields that BuildFile fixes or computes,
  // such as the signature at 0 or the pixel offset at 10. The bytes must fit inside the file, as
  // nothing is extended.
  auto patched = [&](size_t offset, Bytes bytes) {
    Bytes file = validFile;
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<ptrdiff_t>(offset));
    return file;
  };
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"pixel data one byte short", Bytes(validFile.begin(), validFile.end() - 1)},
      {"file shorter than its header", Bytes(validFile.begin(), validFile.begin() + 40)},
      {"only the file header", Bytes(validFile.begin(), validFile.begin() + 14)},
      {"one byte", Bytes{'B'}},
      {"not BM", patched(0, {'B', 'A'})},
      {"huge declared size, tiny file", with([](FileSpec& s) { s.width = s.height = 10000; })},
      {"area beyond the pixel cap", with([](FileSpec& s) { s.width = s.height = 20000; })},
      {"width 0", with([](FileSpec& s) { s.width = 0; })},
      {"height 0", with([](FileSpec& s) { s.height = 0; })},
      {"negative width", with([](FileSpec& s) { s.width = -3; })},
      {"height INT32_MIN", with([](FileSpec& s) { s.height = INT32_MIN; })},
      {"core header width 0", with([](FileSpec& s) {
         s.headerSize = 12;
         s.width = 0;
       })},
      {"two planes", with([](FileSpec& s) { s.planes = 2; })},
      {"unknown header size 64", with([](FileSpec& s) { s.headerSize = 64; })},
      {"unknown header size 20", with([](FileSpec& s) { s.headerSize = 20; })},
      {"unknown depth 7", with([](FileSpec& s) { s.bitsPerPixel = 7; })},
      {"core header with 32 bpp", with([](FileSpec& s) {
         s.headerSize = 12;
         s.bitsPerPixel = 32;
       })},
      {"RLE4 with 8 bpp", with([](FileSpec& s) { s.compression = 2; })},
      {"BI_BITFIELDS with 8 bpp", with([](FileSpec& s) { s.compression = 3; })},
      {"JPEG with 8 bpp", with([](FileSpec& s) { s.compression = 4; })},
      {"PNG with 8 bpp", with([](FileSpec& s) { s.compression = 5; })},
      {"RLE8 with 24 bpp", with([](FileSpec& s) {
         s.compression = 1;
         s.bitsPerPixel = 24;
       })},
      {"palette count 257", with([](FileSpec& s) {
         s.colorsUsed = 257;
         // All 257 entries are really written, so there is room for them and only the count itself
         // is out of range.
         s.paletteEntries = 257;
       })},
      {"palette runs into the pixels", with([](FileSpec& s) {
         s.colorsUsed = 256;
         // Leaves room for 16 entries, up to offset 118, while the header declares 256.
         s.pixelOffset = 14 + 40 + 16 * 4;
       })},
      {"pixel offset inside the header", patched(10, {30, 0, 0, 0})},
      {"pixel offset past the end", patched(10, {0xFF, 0xFF, 0, 0})},
      {"24-bit pixel data short", with([](FileSpec& s) {
         s.bitsPerPixel = 24;
         s.paletteEntries = 0;
         // Three 24-bit pixels take 9 bytes, padded to 12, so two rows need 24 bytes and 16 are
         // too few.
         s.pixels.resize(16);
       })},
      {"RLE8 top-down", RleFile(2, -2, {2, 2, 0, 0, 2, 3, 0, 1})},
      {"RLE8 run beyond the padded width", RleFile(37, 1, {41, 1, 0, 1})},
      {"RLE8 runs adding up beyond the padded width", RleFile(37, 1, {38, 1, 3, 1, 0, 1})},
      {"RLE8 absolute run beyond the padded width", RleFile(2, 1, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1})},
      {"RLE8 delta beyond the padded width", RleFile(4, 2, {0, 2, 5, 0, 0, 1})},
      {"RLE8 no end marker, rows incomplete", RleFile(2, 2, {2, 2, 0, 0, 1, 3})},
      {"RLE8 empty stream", RleFile(2, 2, {})},
      {"RLE8 end of line past the last row", RleFile(2, 1, {2, 2, 0, 0, 0, 0, 0, 1})},
      {"RLE8 run on a row past the picture", RleFile(2, 1, {2, 2, 0, 0, 2, 2, 0, 1})},
      {"RLE8 delta past the last row", RleFile(2, 2, {0, 2, 0, 3, 0, 1})},
      {"RLE8 delta cut short", RleFile(2, 2, {0, 2, 1})},
      {"RLE8 absolute run cut short", RleFile(8, 1, {0, 6, 1, 2, 3})},
      {"RLE8 huge picture, stream without end", RleFile(16000, 16000, {255, 1, 255, 2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedBmp decoded;
    // A marker that no case has as its width, so any early write to the result shows.
    decoded.Width = 77;
    ExpectInvalid(Decode(c.file, decoded));
    EXPECT_EQ(decoded.Width, 77);  // the result is handed over only on success
  }
}

// For depths other than 8 the decoder succeeds and fills in size and depth, but leaves the image
// empty.
TEST(BmpCodec, OtherDepthsReportSizeAndDepthOnly) {
  // Rounds a row up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, so (120 + 31) / 32 =
  // 4 units, or 16 bytes.
  auto stride = [](int width, int bpp) { return ((width * bpp + 31) / 32) * 4; };
  struct Case {
    const char* name;
    FileSpec layout;
  };
  auto layout = [&](uint32_t headerSize, uint16_t bpp, uint32_t compression, int32_t height) {
    FileSpec s;
    s.headerSize = headerSize;
    s.width = 5;
    s.height = height;
    s.bitsPerPixel = bpp;
    s.compression = compression;
    // Two entries for 1 bit and 16 for 4 bits; the deeper formats here have no palette.
    s.paletteEntries = bpp <= 8 ? (1u << bpp) : 0;
    // Extra masks follow only the 40-byte header. The 124-byte header has room for them within its
    // own size.
    s.masks = headerSize == 40 && compression == 3;
    // Three rows whatever the sign of the height, since a height of -3 also means three rows.
    s.pixels.resize(static_cast<size_t>(stride(5, bpp)) * 3, 0x5A);
    return s;
  };
  FileSpec rle4 = layout(40, 4, 2, 3);
  // Each row is one run of five pixels; the first two end with end-of-line, the last with
  // end-of-bitmap.
  rle4.pixels = {5, 0x12, 0, 0, 5, 0x34, 0, 0, 5, 0x56, 0, 1};
  const Case cases[] = {
      {"1 bpp", layout(40, 1, 0, 3)},
      {"4 bpp top-down", layout(40, 4, 0, -3)},
      {"4 bpp RLE4", rle4},
      {"16 bpp", layout(40, 16, 0, 3)},
      {"16 bpp bitfields after a 40-byte header", layout(40, 16, 3, 3)},
      {"24 bpp", layout(40, 24, 0, 3)},
      {"24 bpp core header", layout(12, 24, 0, 3)},
      {"32 bpp bitfields, V5 header", layout(124, 32, 3, -3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedBmp decoded;
    ASSERT_TRUE(Decode(BuildFile(c.layout), decoded).IsOk());
    EXPECT_EQ(decoded.Width, 5);
    EXPECT_EQ(decoded.Height, 3);
    EXPECT_EQ(decoded.BitsPerPixel, c.layout.bitsPerPixel);
    EXPECT_TRUE(decoded.Image.Empty());
  }
}

TEST(BmpCodec, EmptyFileIsAnEmptyBitmap) {
  DecodedBmp decoded;
  // Starts from nonzero values, so the zeros expected below must have been set by the decoder.
  decoded.Width = decoded.Height = decoded.BitsPerPixel = 5;
  ASSERT_TRUE(DecodeBmp(nullptr, 0, decoded).IsOk());
  EXPECT_EQ(decoded.Width, 0);
  EXPECT_EQ(decoded.Height, 0);
  EXPECT_EQ(decoded.BitsPerPixel, 0);
  EXPECT_TRUE(decoded.Image.Empty());
}

TEST(BmpCodec, EveryPrefixOfAnRleFileIsSafe) {
  // Each prefix sits in a buffer of exactly its size, so an over-read shows under AddressSanitizer.
  // The stream ends with end-of-line, end-of-bitmap: dropping up to those four bytes leaves all
  // rows complete; dropping more cuts into the last row.
  const Bytes stream = {3, 1, 0, 3, 7, 8, 9, 0, 0, 0,  // run, odd absolute run, end of line
                        2, 1, 0, 2, 2, 0, 2, 5, 0, 0,  // run, delta, run, end of line
                        0, 4, 1, 2, 3, 4, 2, 9,        // even absolute run, run
                        0, 0, 0, 1};
  const Bytes file = RleFile(6, 3, stream);
  DecodedBmp full;
  ASSERT_TRUE(Decode(file, full).IsOk());
  // Starts at 1 because an empty buffer is a valid empty bitmap, as the test above shows.
  for (size_t length = 1; length < file.size(); ++length) {
    SCOPED_TRACE(length);
    const Bytes prefix(file.begin(), file.begin() + static_cast<ptrdiff_t>(length));
    DecodedBmp decoded;
    const Status status = Decode(prefix, decoded);
    // The stream is 32 bytes after an offset of 1078, so the file has 1110 bytes and prefixes from
    // 1106 on succeed. Their headers still declare the full size, so that field must not be held
    // against the real length.
    if (length >= file.size() - 4) {
      ASSERT_TRUE(status.IsOk());
      EXPECT_TRUE(decoded.Image.SamePixels(full.Image));
    } else {
      ExpectInvalid(status);
    }
  }
}

TEST(BmpCodec, SaveAndLoadThroughFiles) {
  test::TempDir dir;
  std::mt19937 random(7);
  const Bitmap8 image = RandomImage(random, 13, 5);
  const std::string path = dir.File("picture.bmp");
  // The encoded picture takes 1078 + 5 * 16 = 1158 bytes, so anything left of the 5000 old ones
  // would make the comparison below fail.
  test::WriteFileBytes(path, Bytes(5000, 0xEE));  // replaced, not overwritten in place
  ASSERT_TRUE(SaveBmpFile(path, image).IsOk());
  EXPECT_EQ(test::ReadFileBytes(path), EncodeBmp(image));
  DecodedBmp decoded;
  ASSERT_TRUE(LoadBmpFile(path, decoded).IsOk());
  EXPECT_TRUE(decoded.Image.SamePixels(image));
  EXPECT_EQ(decoded.Image.Palette(), image.Palette());
}

TEST(BmpCodec, EmptyImageSavesAsEmptyFile) {
  test::TempDir dir;
  const std::string path = dir.File("empty.bmp");
  // Old content makes the size check below meaningful: saving an empty image has to cut the file
  // to nothing, not leave it alone.
  test::WriteFileBytes(path, Bytes(100, 1));
  // A width of 0 is enough to make an image empty, even with a height of 5.
  EXPECT_TRUE(EncodeBmp(Bitmap8(0, 5)).empty());
  ASSERT_TRUE(SaveBmpFile(path, Bitmap8()).IsOk());
  // Comes first because file_size throws for a missing file.
  ASSERT_TRUE(test::PathExists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  DecodedBmp decoded;
  ASSERT_TRUE(LoadBmpFile(path, decoded).IsOk());
  EXPECT_EQ(decoded.BitsPerPixel, 0);
  EXPECT_TRUE(decoded.Image.Empty());
}

TEST(BmpCodec, LoadReturnsTheOpenFailureUnchanged) {
  test::TempDir dir;
  const std::string path = dir.File("missing.bmp");
  FileStream stream;
  // Takes the expected status from a direct open of the same path, so the test does not spell out
  // a text that may depend on the system.
  const Status expected = stream.Open(path, FileMode::Read);
  ASSERT_FALSE(expected.IsOk());
  DecodedBmp decoded;
  const Status status = LoadBmpFile(path, decoded);
  EXPECT_EQ(status.Code(), expected.Code());
  EXPECT_EQ(status.Message(), expected.Message());
}

TEST(BmpCodec, LoadRefusesAHugeFile) {
  // A sparse file: the size is refused before anything is read.
  test::TempDir dir;
  const std::string path = dir.File("huge.bmp");
  // The file begins as a valid 2 by 2 bitmap, so its header gives no reason to refuse it.
  test::WriteFileBytes(path, EncodeBmp(Bitmap8(2, 2)));
  // One byte more than 1 GiB. The shift is done in 64 bits, so the size is computed exactly.
  std::filesystem::resize_file(path, (uint64_t{1} << 30) + 1);
  DecodedBmp decoded;
  const Status status = LoadBmpFile(path, decoded);
  EXPECT_EQ(status.Code(), StatusCode::InvalidBitmap);
  EXPECT_EQ(status.Message(), std::string(kInvalidBitmapText) + ": " + path);
}

TEST(BmpCodec, LoadNamesTheFileThatIsNotABitmap) {
  test::TempDir dir;
  const std::string path = dir.File("notes.bmp");
  // Has the right signature but only 5 bytes, fewer than the 14 of the file header.
  test::WriteFileBytes(path, {'B', 'M', 1, 2, 3});
  DecodedBmp decoded;
  const Status status = LoadBmpFile(path, decoded);
  EXPECT_EQ(status.Code(), StatusCode::InvalidBitmap);
  // DecodeBmp reports the bare text, so the colon and path must be added on the way through
  // LoadBmpFile.
  EXPECT_EQ(status.Message(), std::string(kInvalidBitmapText) + ": " + path);
}

}  // namespace
}  // namespace vorl
