#include "platform/png_reader.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/file_stream.h"

namespace vorl {

namespace {

// Ancillary chunks (text, profiles, ...) are not used; these keep what libpng stores of them small.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{8} << 20;
constexpr png_uint_32 kMaxCachedChunks = 128;
// libpng allocates only its own buffers (a row, a chunk's data; the picture's rows are ours): a
// request beyond this comes from a chunk declared far larger than any real one and is refused,
// rather than allocating (and clearing) up to 2 GB for a chunk the file does not hold.
constexpr png_alloc_size_t kMaxLibpngAllocation = png_alloc_size_t{16} << 20;
// Deflate turns one byte into at most 1032: a file this short cannot hold this many pixel bytes.
constexpr uint64_t kMaxInflateRatio = 1032;

// What the callbacks see. Only plain values: libpng leaves its frames and ours by longjmp.
struct ReadState {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  size_t Position = 0;
  char Reason[160] = {};
  bool BeyondUserLimit = false;  // libpng warned that a side is beyond the limit
  // The bytes are the head of a longer file (ReadPngSize): running out of them is not the file's
  // end, only the end of what was read.
  bool HeadOnly = false;
  bool RanOut = false;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (count > state->Size - state->Position) {
    state->RanOut = true;
    png_error(png, "the file ends early");
  }
  std::memcpy(out, state->Data + state->Position, count);
  state->Position += count;
}

void StopOnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  std::snprintf(state->Reason, sizeof state->Reason, "%s", message != nullptr ? message : "");
  png_longjmp(png, 1);
}

// Warnings are not failures, but one says why a header that libpng then refuses was refused.
void NoteWarning(png_structp png, png_const_charp message) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  if (message != nullptr && std::strstr(message, "exceeds user limit") != nullptr) {
    state->BeyondUserLimit = true;
  }
}

png_voidp Allocate(png_structp, png_alloc_size_t size) {
  return size <= kMaxLibpngAllocation ? std::malloc(size) : nullptr;
}

void Release(png_structp, png_voidp block) { std::free(block); }

// The header as the file states it, after libpng's own checks.
struct PngHeader {
  png_uint_32 Width = 0;
  png_uint_32 Height = 0;
  int BitDepth = 0;
  int ColourType = 0;
  bool HasTransparency = false;
  int PaletteCount = 0;
  png_color Palette[256] = {};
};

// Reads everything up to the pixels. 0 when it did, 1 when libpng refused the file.
int ReadHeader(png_structp png, png_infop info, PngHeader* header) {
  if (setjmp(png_jmpbuf(png)) != 0) return 1;
  png_read_info(png, info);
  int interlace = 0;
  png_get_IHDR(png, info, &header->Width, &header->Height, &header->BitDepth, &header->ColourType,
               &interlace, nullptr, nullptr);
  header->HasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_colorp palette = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &palette, &count) != 0 && count > 0 && count <= 256) {
    header->PaletteCount = count;
    std::memcpy(header->Palette, palette, static_cast<size_t>(count) * sizeof(png_color));
  }
  return 0;
}

// Sets the transformations and reads every row (every pass of an interlaced file) into rows,
// then the chunks after the pixels. 0 when it did, 1 when libpng refused the file, 2 when the
// rows would not have the expected length (cannot happen for a file libpng accepted).
int ReadPixels(png_structp png, png_infop info, const PngHeader* header, bool indexed,
               png_bytepp rows, size_t rowBytes) {
  if (setjmp(png_jmpbuf(png)) != 0) return 1;
  if (indexed) {
    png_set_packing(png);  // 1, 2 and 4 bits a pixel: one byte each, the index unchanged
  } else {
    if (header->ColourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (header->ColourType == PNG_COLOR_TYPE_GRAY && header->BitDepth < 8) {
      png_set_expand_gray_1_2_4_to_8(png);
    }
    if (header->HasTransparency) png_set_tRNS_to_alpha(png);
    if (header->BitDepth == 16) png_set_scale_16(png);  // rounded, not cut
    if ((header->ColourType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    if ((header->ColourType & PNG_COLOR_MASK_ALPHA) == 0 && !header->HasTransparency) {
      png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
  }
  (void)png_set_interlace_handling(png);  // the passes are combined by png_read_image
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != rowBytes) return 2;
  png_read_image(png, rows);
  png_read_end(png, nullptr);  // checks the chunks after the pixels up to IEND
  return 0;
}

int ChannelsOf(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;  // grey, palette
  }
}

Status Invalid(const char* reason) {
  std::string text = kInvalidPngText;
  if (reason != nullptr && *reason != '\0') text += std::string(" (") + reason + ")";
  return Status(StatusCode::InvalidBitmap, text);
}

// The read structures, destroyed on every way out.
class PngReadHandle {
 public:
  explicit PngReadHandle(ReadState* state) {
    FPng = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, state, StopOnError, NoteWarning, nullptr,
                                    Allocate, Release);
    if (FPng != nullptr) FInfo = png_create_info_struct(FPng);
  }
  ~PngReadHandle() { png_destroy_read_struct(&FPng, FInfo != nullptr ? &FInfo : nullptr, nullptr); }
  PngReadHandle(const PngReadHandle&) = delete;
  PngReadHandle& operator=(const PngReadHandle&) = delete;
  png_structp Png() const { return FPng; }
  png_infop Info() const { return FInfo; }

 private:
  png_structp FPng = nullptr;
  png_infop FInfo = nullptr;
};

// Reads the header (everything up to the pixels) and makes every check of it that comes before a
// pixel is read: libpng's own, the sides, the area, and whether a file of fileSize bytes can hold
// the pixel data. Over the head of a file (state.HeadOnly), bytes that run out after the image
// header (IHDR, which libpng has checked whole by then) leave the rest of the header unread: the
// size and the colour type are known all the same.
Status ReadCheckedHeader(png_structp png, png_infop info, ReadState& state, uint64_t fileSize,
                         PngHeader& header) {
  png_set_read_fn(png, &state, ReadFromMemory);
  png_set_user_limits(png, kMaxPngReadSide, kMaxPngReadSide);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_chunk_cache_max(png, kMaxCachedChunks);
  if (ReadHeader(png, info, &header) != 0) {
    // libpng's own limit on the sides reads as a refusal of a picture too large, not a damaged one.
    if (state.BeyondUserLimit) {
      return Status(StatusCode::TooLarge, std::string(kInvalidPngText) + " (at most " +
                                              std::to_string(kMaxPngReadSide) + " pixels a side)");
    }
    const bool headerRead = png_get_image_width(png, info) != 0;
    if (!(state.HeadOnly && state.RanOut && headerRead)) return Invalid(state.Reason);
    png_get_IHDR(png, info, &header.Width, &header.Height, &header.BitDepth, &header.ColourType,
                 nullptr, nullptr, nullptr);
  }
  const uint64_t width = header.Width;
  const uint64_t height = header.Height;
  if (width * height > static_cast<uint64_t>(kMaxPngReadPixels)) {
    return Status(StatusCode::TooLarge, std::string(kInvalidPngText) + " (" +
                                            std::to_string(width) + " × " + std::to_string(height) +
                                            " pixels; at most " +
                                            std::to_string(kMaxPngReadPixels) + " pixels in all)");
  }
  const uint64_t fileBits = static_cast<uint64_t>(ChannelsOf(header.ColourType)) * header.BitDepth;
  const uint64_t leastPixelBytes = height * ((width * fileBits + 7) / 8);
  if (leastPixelBytes > kMaxInflateRatio * fileSize) return Invalid("the pixel data is too short");
  return Status::Ok();
}

}  // namespace

Status ReadPngSize(const uint8_t* head, size_t headSize, uint64_t fileSize, int& width, int& height,
                   bool& indexed) {
  width = height = 0;
  indexed = false;
  if (!HasPngSignature(head, headSize)) return Invalid("no PNG signature");
  ReadState state;
  state.Data = head;
  state.Size = static_cast<size_t>(std::min<uint64_t>(headSize, fileSize));
  state.HeadOnly = headSize < fileSize;
  PngReadHandle handle(&state);
  png_structp png = handle.Png();
  png_infop info = handle.Info();
  if (png == nullptr || info == nullptr) return Status(StatusCode::TooLarge, "Out of memory.");
  PngHeader header;
  if (Status checked = ReadCheckedHeader(png, info, state, fileSize, header); !checked) {
    return checked;
  }
  width = static_cast<int>(header.Width);
  height = static_cast<int>(header.Height);
  // A transparency chunk after the head, unread, would make it colours: indexes as far as known.
  indexed = header.ColourType == PNG_COLOR_TYPE_PALETTE && !header.HasTransparency;
  return Status::Ok();
}

namespace {

// The pixels of a PNG whose header was read and checked.
Status DecodeCheckedPng(png_structp png, png_infop info, ReadState& state, const PngHeader& header,
                        DecodedPicture& out) {
  const uint64_t width = header.Width;
  const uint64_t height = header.Height;

  const bool indexed = header.ColourType == PNG_COLOR_TYPE_PALETTE && !header.HasTransparency;
  DecodedPicture result;
  result.Width = static_cast<int>(width);
  result.Height = static_cast<int>(height);
  result.Indexed = indexed;
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  size_t rowBytes = 0;
  if (indexed) {
    Palette256 palette{};  // entries the file does not give stay black
    for (int i = 0; i < header.PaletteCount; ++i) {
      palette[static_cast<size_t>(i)] = {header.Palette[i].red, header.Palette[i].green,
                                         header.Palette[i].blue};
    }
    result.Image.SetSize(result.Width, result.Height);
    result.Image.SetPalette(palette);
    for (int y = 0; y < result.Height; ++y) rows[static_cast<size_t>(y)] = result.Image.ScanLine(y);
    rowBytes = static_cast<size_t>(width);
  } else {
    result.Colours = RgbaImage(result.Width, result.Height);
    for (int y = 0; y < result.Height; ++y) rows[static_cast<size_t>(y)] = result.Colours.At(0, y);
    rowBytes = static_cast<size_t>(width) * 4;
  }
  const int read = ReadPixels(png, info, &header, indexed, rows.data(), rowBytes);
  if (read == 2) return Invalid("unexpected row length");
  if (read != 0) return Invalid(state.Reason);
  out = std::move(result);
  return Status::Ok();
}

}  // namespace

Status DecodePng(const uint8_t* data, size_t size, DecodedPicture& out) {
  if (!HasPngSignature(data, size)) return Invalid("no PNG signature");
  ReadState state;
  state.Data = data;
  state.Size = size;
  PngReadHandle handle(&state);
  png_structp png = handle.Png();
  png_infop info = handle.Info();
  if (png == nullptr || info == nullptr) return Status(StatusCode::TooLarge, "Out of memory.");
  PngHeader header;
  if (Status checked = ReadCheckedHeader(png, info, state, size, header); !checked) return checked;
  return DecodeCheckedPng(png, info, state, header, out);
}

Status LoadPngFile(const std::string& path, DecodedPicture& out) {
  std::string bytes;
  if (Status status = ReadWholeFile(path, bytes, kMaxPngFileBytes); !status) return status;
  return NamePngFailure(
      DecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out), path);
}

}  // namespace vorl
