#include "platform/bmp_codec.h"

#include <algorithm>
#include <cstring>

#include "platform/decoded_picture.h"
#include "platform/file_stream.h"
#include "platform/little_endian.h"

namespace vorl {

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kPaletteBytes = 256 * 4;

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;

// Sanity cap on the decoded area: 256 Mi pixels, far beyond any picture this program edits.
constexpr int64_t kMaxPixels = int64_t{1} << 28;
// Read as colours, a picture takes four bytes a pixel: at most 64 Mi pixels (256 MiB), as for PNG.
constexpr int64_t kMaxColourPixels = int64_t{1} << 26;
// LoadBmpFile reads the whole file into memory; anything larger than this is not a bitmap we take.
constexpr int64_t kMaxFileBytes = int64_t{1} << 30;

Status Invalid() { return Status(StatusCode::InvalidBitmap, kInvalidBitmapText); }

// What the headers say, after validation.
struct BmpLayout {
  int64_t Width = 0;
  int64_t Height = 0;
  bool TopDown = false;
  int BitsPerPixel = 0;
  uint32_t Compression = kBiRgb;
  uint64_t PaletteOffset = 0;
  uint32_t PaletteCount = 0;
  uint32_t PaletteEntrySize = 4;
  uint64_t PixelOffset = 0;
  uint64_t PixelEnd = 0;  // end of the pixel data that may be read
  uint32_t HeaderSize = 0;
};

bool KnownInfoHeaderSize(uint32_t size) {
  // BITMAPINFOHEADER, its variants with RGB and RGBA masks, BITMAPV4HEADER, BITMAPV5HEADER.
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

bool CompressionFits(uint32_t compression, int bitsPerPixel) {
  switch (compression) {
    case kBiRgb:
      return true;
    case kBiRle8:
      return bitsPerPixel == 8;
    case kBiRle4:
      return bitsPerPixel == 4;
    case kBiBitfields:
      return bitsPerPixel == 16 || bitsPerPixel == 32;
    default:
      return false;  // JPEG, PNG and anything newer
  }
}

// Reads and checks the file and information headers from the first `available` bytes of a file of
// `size` bytes (all of it, or its head when only the headers are wanted). Every offset and size
// that the pixel reading relies on is checked here against the real size of the file, in 64-bit
// arithmetic.
bool ReadLayout(const uint8_t* data, uint64_t available, uint64_t size, BmpLayout& layout) {
  ByteReader in(data, std::min(available, size));
  const uint8_t b = in.U8();
  const uint8_t m = in.U8();
  in.U32();  // bfSize: often wrong in the wild; the real size is what counts
  in.U32();  // reserved
  const uint64_t pixelOffset = in.U32();
  const uint32_t headerSize = in.U32();
  if (in.Failed() || b != 'B' || m != 'M') return false;

  const bool core = headerSize == kCoreHeaderSize;
  if (!core && !KnownInfoHeaderSize(headerSize)) return false;

  int64_t width = 0;
  int64_t height = 0;
  uint32_t planes = 0;
  uint32_t compression = kBiRgb;
  uint32_t colorsUsed = 0;
  if (core) {
    width = in.U16();
    height = in.U16();
    planes = in.U16();
    layout.BitsPerPixel = in.U16();
  } else {
    width = in.I32();
    height = in.I32();
    planes = in.U16();
    layout.BitsPerPixel = in.U16();
    compression = in.U32();
    in.U32();  // biSizeImage: only a hint; the pixel data is measured against the file
    in.U32();  // resolution
    in.U32();
    colorsUsed = in.U32();
    in.U32();  // biClrImportant
  }
  uint64_t headerEnd = kFileHeaderSize + uint64_t{headerSize};
  // A 40-byte header with BI_BITFIELDS keeps its three masks right after it.
  if (headerSize == kInfoHeaderSize && compression == kBiBitfields) headerEnd += 12;
  in.Seek(headerEnd);
  if (in.Failed() || planes != 1) return false;

  const int bpp = layout.BitsPerPixel;
  const bool knownDepth =
      core ? (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24)
           : (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32);
  if (!knownDepth || !CompressionFits(compression, bpp)) return false;

  layout.TopDown = height < 0;
  height = height < 0 ? -height : height;  // 64-bit, so INT32_MIN negates safely
  if (width <= 0 || height <= 0 || width * height > kMaxPixels) return false;
  const bool rle = compression == kBiRle8 || compression == kBiRle4;
  if (rle && layout.TopDown) return false;  // RLE bitmaps are always stored bottom-up

  if (pixelOffset < headerEnd || pixelOffset > size) return false;

  if (bpp <= 8) {
    const uint32_t entrySize = core ? 3 : 4;
    const uint64_t room = (pixelOffset - headerEnd) / entrySize;
    uint64_t count = colorsUsed;
    if (count == 0) count = std::min<uint64_t>(uint64_t{1} << bpp, room);
    if (count > 256 || count > room) return false;
    layout.PaletteOffset = headerEnd;
    layout.PaletteCount = static_cast<uint32_t>(count);
    layout.PaletteEntrySize = entrySize;
  }

  layout.PixelOffset = pixelOffset;
  if (rle) {
    // The compressed data is checked command by command as it is decoded; it ends at the end of
    // the file (biSizeImage is not trusted to be present or right).
    layout.PixelEnd = size;
  } else {
    const uint64_t stride = ((static_cast<uint64_t>(width) * bpp + 31) / 32) * 4;
    const uint64_t pixelBytes = stride * static_cast<uint64_t>(height);  // < 2^36 after the cap
    if (pixelBytes > size - pixelOffset) return false;
    layout.PixelEnd = pixelOffset + pixelBytes;
  }
  layout.Width = width;
  layout.Height = height;
  layout.Compression = compression;
  layout.HeaderSize = headerSize;
  return true;
}

// One colour field of a 16- or 32-bit pixel: a run of contiguous bits, scaled to 0–255.
struct BitField {
  uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;

  // False for a mask whose bits are not one run.
  bool Set(uint32_t mask) {
    Mask = mask;
    Shift = 0;
    Bits = 0;
    if (mask == 0) return true;
    while (((mask >> Shift) & 1) == 0) ++Shift;
    const uint32_t run = mask >> Shift;
    if ((run & (run + 1)) != 0) return false;
    while (Bits < 32 && ((run >> Bits) & 1) != 0) ++Bits;
    return true;
  }
  uint8_t Of(uint32_t pixel) const {
    const uint32_t value = (pixel & Mask) >> Shift;
    if (Bits >= 8) return static_cast<uint8_t>(value >> (Bits - 8));
    const uint32_t top = (uint32_t{1} << Bits) - 1;
    return static_cast<uint8_t>((value * 255 + top / 2) / top);
  }
};

// Walks an RLE8 stream for a width × height picture and, when image is given, writes its pixels
// (the image must be that size and zeroed; skipped pixels stay index 0). Returns whether the
// stream is valid:
// - a run (encoded or absolute) may spill into the row's padding, up to the width padded to four
//   bytes, as written by editors that encode each row to its padded width; the spilled pixels are
//   dropped. A run beyond the padded width, or on a row past the picture, is refused.
// - the cursor may stand just past the last row (end-of-line on the last row, or a delta there)
//   but never beyond it.
// - the stream normally ends with an end-of-bitmap marker, which leaves the rest blank. A stream
//   whose data runs out without one is accepted only when every row is complete; a single stray
//   byte at the very end counts as running out.
bool WalkRle8(const uint8_t* data, uint64_t size, int64_t width, int64_t height, Bitmap8* image) {
  ByteReader in(data, size);
  const int64_t paddedWidth = (width + 3) & ~int64_t{3};
  int64_t x = 0;
  int64_t y = 0;  // rows counted from the bottom, as stored
  auto write = [&](const uint8_t* bytes, uint8_t value, int64_t count) {
    if (image == nullptr || x >= width) return;
    uint8_t* row = image->ScanLine(static_cast<int>(height - 1 - y)) + x;
    const size_t kept = static_cast<size_t>(std::min(count, width - x));
    if (bytes != nullptr) {
      std::memcpy(row, bytes, kept);
    } else {
      std::memset(row, value, kept);
    }
  };
  for (;;) {
    if (in.Remaining() < 2) return y == height || (y == height - 1 && x >= width);
    const uint8_t count = in.U8();
    const uint8_t value = in.U8();
    if (count > 0) {  // encoded run
      if (y >= height || x + count > paddedWidth) return false;
      write(nullptr, value, count);
      x += count;
      continue;
    }
    switch (value) {
      case 0:  // end of line
        if (y >= height) return false;
        ++y;
        x = 0;
        break;
      case 1:  // end of bitmap
        return true;
      case 2: {  // delta
        const uint8_t dx = in.U8();
        const uint8_t dy = in.U8();
        if (in.Failed() || x + dx > paddedWidth || y + dy > height) return false;
        x += dx;
        y += dy;
        break;
      }
      default: {  // absolute run of `value` bytes, padded to an even length
        const uint8_t* bytes = in.Take(value);
        if (bytes == nullptr || y >= height || x + value > paddedWidth) return false;
        write(bytes, 0, value);
        x += value;
        if ((value & 1) != 0 && in.Remaining() > 0) in.U8();
        break;
      }
    }
  }
}

}  // namespace

Status ReadBmpSize(const uint8_t* head, size_t headSize, uint64_t fileSize, int& width, int& height,
                   int& bitsPerPixel) {
  width = height = bitsPerPixel = 0;
  if (fileSize == 0) return Status::Ok();
  BmpLayout layout;
  if (!ReadLayout(head, headSize, fileSize, layout)) return Invalid();
  width = static_cast<int>(layout.Width);
  height = static_cast<int>(layout.Height);
  bitsPerPixel = layout.BitsPerPixel;
  return Status::Ok();
}

Status DecodeBmp(const uint8_t* data, size_t size, DecodedBmp& out) {
  if (size == 0) {
    out = DecodedBmp{};
    return Status::Ok();
  }
  BmpLayout layout;
  if (!ReadLayout(data, size, size, layout)) return Invalid();

  DecodedBmp result;
  result.Width = static_cast<int>(layout.Width);
  result.Height = static_cast<int>(layout.Height);
  result.BitsPerPixel = layout.BitsPerPixel;
  if (layout.BitsPerPixel != 8) {
    out = std::move(result);
    return Status::Ok();
  }

  const uint8_t* pixels = data + layout.PixelOffset;
  const uint64_t pixelBytes = layout.PixelEnd - layout.PixelOffset;
  if (layout.Compression == kBiRle8) {
    // A first pass checks the whole stream without writing, so that a malformed stream is refused
    // before the picture is allocated. No byte count bounds the area of a valid stream (an early
    // end-of-bitmap marker legitimately leaves any number of rows blank), so the area is bounded
    // by the pixel cap and the allocation by a stream that checks out.
    if (!WalkRle8(pixels, pixelBytes, layout.Width, layout.Height, nullptr)) return Invalid();
  }

  Palette256 palette{};  // entries the file does not give stay black
  ByteReader paletteIn(data, size);
  paletteIn.Seek(layout.PaletteOffset);
  for (uint32_t i = 0; i < layout.PaletteCount; ++i) {
    const uint8_t blue = paletteIn.U8();
    const uint8_t green = paletteIn.U8();
    const uint8_t red = paletteIn.U8();
    if (layout.PaletteEntrySize == 4) paletteIn.U8();
    palette[i] = Rgb{red, green, blue};
  }
  if (paletteIn.Failed()) return Invalid();  // cannot happen after ReadLayout; kept as a guard
  result.Image.SetSize(result.Width, result.Height);
  result.Image.SetPalette(palette);

  if (layout.Compression == kBiRle8) {
    WalkRle8(pixels, pixelBytes, layout.Width, layout.Height, &result.Image);
  } else {
    ByteReader rowsIn(pixels, pixelBytes);
    for (int row = 0; row < result.Height; ++row) {
      const uint8_t* bytes = rowsIn.Take(static_cast<uint64_t>(result.Image.Stride()));
      if (bytes == nullptr) return Invalid();  // cannot happen after ReadLayout; kept as a guard
      const int target = layout.TopDown ? row : result.Height - 1 - row;
      std::memcpy(result.Image.ScanLine(target), bytes, static_cast<size_t>(result.Width));
    }
  }
  out = std::move(result);
  return Status::Ok();
}

Status DecodeBmpColours(const uint8_t* data, size_t size, RgbaImage& out) {
  if (size == 0) {
    out = RgbaImage{};
    return Status::Ok();
  }
  BmpLayout layout;
  if (!ReadLayout(data, size, size, layout)) return Invalid();
  const int bpp = layout.BitsPerPixel;
  if (bpp == 8) {
    DecodedBmp indexed;
    if (Status status = DecodeBmp(data, size, indexed); !status) return status;
    out = ColoursOf(indexed.Image);
    return Status::Ok();
  }
  if (layout.Width * layout.Height > kMaxColourPixels) {
    return Status(StatusCode::TooLarge, "Bitmap image is too large to read as colours");
  }
  if (bpp < 8) {
    return Status(StatusCode::Refused,
                  "Bitmaps of " + std::to_string(bpp) + " bits a pixel are not read as colours");
  }

  BitField red;
  BitField green;
  BitField blue;
  BitField alpha;
  bool alphaIfAny = false;  // 32-bit B-G-R-X: the fourth byte is alpha only when some are not 0
  if (layout.Compression == kBiBitfields) {
    // The masks follow the 40-byte information header in every header form that has them.
    ByteReader masks(data, size);
    masks.Seek(kFileHeaderSize + kInfoHeaderSize);
    const uint32_t redMask = masks.U32();
    const uint32_t greenMask = masks.U32();
    const uint32_t blueMask = masks.U32();
    const uint32_t alphaMask = layout.HeaderSize >= 56 ? masks.U32() : 0;
    if (masks.Failed() || redMask == 0 || greenMask == 0 || blueMask == 0) return Invalid();
    if (!red.Set(redMask) || !green.Set(greenMask) || !blue.Set(blueMask) ||
        !alpha.Set(alphaMask)) {
      return Invalid();
    }
    if (bpp == 16 && ((redMask | greenMask | blueMask | alphaMask) >> 16) != 0) return Invalid();
  } else if (bpp == 16) {
    (void)red.Set(0x7C00);  // fixed masks are runs: cannot fail
    (void)green.Set(0x03E0);
    (void)blue.Set(0x001F);
  } else {
    (void)red.Set(0x00FF0000);
    (void)green.Set(0x0000FF00);
    (void)blue.Set(0x000000FF);
    if (bpp == 32) {
      (void)alpha.Set(0xFF000000);
      alphaIfAny = true;
    }
  }

  const int width = static_cast<int>(layout.Width);
  const int height = static_cast<int>(layout.Height);
  const uint64_t stride = ((static_cast<uint64_t>(width) * bpp + 31) / 32) * 4;
  const uint8_t* pixels = data + layout.PixelOffset;
  const int bytesPerPixel = bpp / 8;
  auto pixelAt = [&](const uint8_t* row, int x) {
    const uint8_t* p = row + static_cast<size_t>(x) * bytesPerPixel;
    uint32_t value = 0;
    for (int b = bytesPerPixel - 1; b >= 0; --b) value = value << 8 | p[b];
    return value;
  };
  if (alphaIfAny) {
    bool any = false;
    for (int row = 0; row < height && !any; ++row) {
      const uint8_t* bytes = pixels + stride * static_cast<uint64_t>(row);
      for (int x = 0; x < width && !any; ++x) any = bytes[static_cast<size_t>(x) * 4 + 3] != 0;
    }
    if (!any) alpha = BitField{};
  }

  RgbaImage result(width, height);
  for (int row = 0; row < height; ++row) {
    const uint8_t* bytes = pixels + stride * static_cast<uint64_t>(row);
    uint8_t* target = result.At(0, layout.TopDown ? row : height - 1 - row);
    for (int x = 0; x < width; ++x, target += 4) {
      const uint32_t pixel = pixelAt(bytes, x);
      target[0] = red.Of(pixel);
      target[1] = green.Of(pixel);
      target[2] = blue.Of(pixel);
      target[3] = alpha.Mask != 0 ? alpha.Of(pixel) : 255;
    }
  }
  out = std::move(result);
  return Status::Ok();
}

Status LoadBmpFile(const std::string& path, DecodedBmp& out) {
  FileStream file;
  Status status = file.Open(path, FileMode::Read);
  if (!status) return status;
  const int64_t size = file.Size();
  if (size < 0) return Status(StatusCode::ReadFailed, "Cannot read file " + path + ".");
  // A message box or a terminal shows the text without the command around it: name the file.
  Status invalid(StatusCode::InvalidBitmap, std::string(kInvalidBitmapText) + ": " + path);
  if (size > kMaxFileBytes) return invalid;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  const int64_t got = file.ReadAt(0, bytes.data(), size);
  if (got != size) return Status(StatusCode::ReadFailed, "Cannot read file " + path + ".");
  Status decoded = DecodeBmp(bytes.data(), bytes.size(), out);
  if (decoded.Code() == StatusCode::InvalidBitmap) return invalid;
  return decoded;
}

// Written as most editors expect an 8-bit bitmap: biClrUsed 0 (the classic "all 256 colours"),
// resolution 0 (no stated resolution; readers fall back to their default) and the full 256-entry
// colour table even when fewer colours are used. A picture whose file would not fit the format's
// 32-bit size fields encodes as no bytes, like an empty one.
std::vector<uint8_t> EncodeBmp(const Bitmap8& image) {
  if (image.Empty()) return {};
  const uint64_t stride = static_cast<uint64_t>(image.Stride());
  const uint64_t pixelBytes = stride * static_cast<uint64_t>(image.Height());
  const uint64_t pixelOffset = kFileHeaderSize + kInfoHeaderSize + kPaletteBytes;
  const uint64_t fileSize = pixelOffset + pixelBytes;
  if (fileSize > UINT32_MAX) return {};

  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(fileSize));  // one allocation for the whole file
  out.push_back('B');
  out.push_back('M');
  AppendLE<uint32_t>(out, static_cast<uint32_t>(fileSize));
  AppendLE<uint32_t>(out, 0);  // reserved
  AppendLE<uint32_t>(out, static_cast<uint32_t>(pixelOffset));

  AppendLE<uint32_t>(out, kInfoHeaderSize);
  AppendLE<uint32_t>(out, static_cast<uint32_t>(image.Width()));
  AppendLE<uint32_t>(out, static_cast<uint32_t>(image.Height()));  // positive: rows bottom-up
  AppendLE<uint16_t>(out, 1);                                      // planes
  AppendLE<uint16_t>(out, 8);                                      // bits per pixel
  AppendLE<uint32_t>(out, kBiRgb);
  AppendLE<uint32_t>(out, static_cast<uint32_t>(pixelBytes));
  AppendLE<uint32_t>(out, 0);  // horizontal resolution
  AppendLE<uint32_t>(out, 0);  // vertical resolution
  AppendLE<uint32_t>(out, 0);  // colours used: all 256
  AppendLE<uint32_t>(out, 0);  // colours important: all

  for (const Rgb& colour : image.Palette()) {
    out.push_back(colour.blue);
    out.push_back(colour.green);
    out.push_back(colour.red);
    out.push_back(0);
  }

  out.resize(static_cast<size_t>(fileSize), 0);  // the rows' padding stays zero
  uint8_t* row = out.data() + pixelOffset;
  for (int y = image.Height() - 1; y >= 0; --y, row += stride) {
    std::memcpy(row, image.ScanLine(y), static_cast<size_t>(image.Width()));
  }
  return out;
}

Status SaveBmpFile(const std::string& path, const Bitmap8& image) {
  const std::vector<uint8_t> bytes = EncodeBmp(image);
  if (bytes.empty() && !image.Empty()) {
    return Status(StatusCode::TooLarge,
                  "Cannot write to file " + path + ". The picture is too large for a bitmap file.");
  }
  return WriteWholeFile(path, bytes.data(), static_cast<int64_t>(bytes.size()));
}

}  // namespace vorl
