#include "platform/png_codec.h"

#include "platform/replacing_file.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace vorl {

namespace {

// Where the encoder's output goes: the file written aside.
struct PngSink {
  ReplacingFile* File = nullptr;
};

void WriteBytes(png_structp png, png_bytep data, size_t size) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (!sink->File->Write(data, static_cast<int64_t>(size))) png_error(png, "write failed");
}

// Where EncodePng's output goes: a buffer in memory.
void AppendBytes(png_structp png, png_bytep data, size_t size) {
  auto* buffer = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  buffer->insert(buffer->end(), data, data + size);
}

void FlushNothing(png_structp) {}

// libpng reports through longjmp; only plain values live in the frames it jumps over.
void StopOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void IgnoreWarning(png_structp, png_const_charp) {}

// Kept outside EncodeRows' frame so that no Status lives where libpng may jump over it.
bool RowInto(const PngRowSource* rows, int y, uint8_t* row, Status* rowStatus) {
  *rowStatus = (*rows)(y, row);
  return rowStatus->IsOk();
}

// Runs the encoder over every row. Returns 0 when it finished, 1 when libpng stopped it (an error
// is then the file's Failure, or the encoder itself refused), 2 when the row source failed.
int EncodeRows(png_structp png, png_infop info, int width, int height, const png_color* colours,
               uint8_t* row, const PngRowSource* rows, Status* rowStatus) {
  if (setjmp(png_jmpbuf(png)) != 0) return 1;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, 256);
  // Filters seldom pay for palette indexes; leaving them off is also the fastest.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    if (!RowInto(rows, y, row, rowStatus)) return 2;
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return 0;
}

// Encodes the picture through libpng into `write`'s destination `io`, with the same return values
// as EncodeRows.
int Encode(png_rw_ptr write, void* io, int width, int height, const Palette256& palette,
           const PngRowSource& rows, Status* rowStatus) {
  png_color colours[256];
  for (size_t i = 0; i < 256; ++i) {
    colours[i] = {palette[i].red, palette[i].green, palette[i].blue};
  }
  std::vector<uint8_t> row(static_cast<size_t>(width));
  int outcome = 1;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, StopOnError, IgnoreWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info != nullptr) {
    png_set_write_fn(png, io, write, FlushNothing);
    outcome = EncodeRows(png, info, width, height, colours, row.data(), &rows, rowStatus);
  }
  png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
  return outcome;
}

}  // namespace

Status SavePngFile(const std::string& path, int width, int height, const Palette256& palette,
                   const PngRowSource& rows) {
  if (width <= 0 || height <= 0 || width > kMaxPngSide || height > kMaxPngSide) {
    return Status(StatusCode::TooLarge, "Cannot create file " + path + ". A PNG picture is 1 to " +
                                            std::to_string(kMaxPngSide) +
                                            " pixels wide and high, not " + std::to_string(width) +
                                            " x " + std::to_string(height) + ".");
  }
  ReplacingFile file;
  if (Status opened = file.Open(path); !opened) return opened;
  PngSink sink{&file};
  Status rowStatus;
  const int outcome = Encode(WriteBytes, &sink, width, height, palette, rows, &rowStatus);
  if (outcome == 2) return rowStatus;  // the file is removed as it goes out of scope
  if (outcome == 1) {
    if (!file.Failure()) return file.Failure();
    return Status(StatusCode::WriteFailed,
                  "Cannot write to file " + path + ". The PNG encoder refused the picture.");
  }
  return file.Commit();
}

Status SavePngFile(const std::string& path, const Bitmap8& image) {
  return SavePngFile(path, image.Width(), image.Height(), image.Palette(),
                     [&image](int y, uint8_t* pixels) {
                       std::memcpy(pixels, image.ScanLine(y), static_cast<size_t>(image.Width()));
                       return Status::Ok();
                     });
}

std::vector<uint8_t> EncodePng(const Bitmap8& image) {
  std::vector<uint8_t> bytes;
  const int width = image.Width();
  const int height = image.Height();
  if (width <= 0 || height <= 0 || width > kMaxPngSide || height > kMaxPngSide) return bytes;
  const PngRowSource rows = [&image, width](int y, uint8_t* pixels) {
    std::memcpy(pixels, image.ScanLine(y), static_cast<size_t>(width));
    return Status::Ok();
  };
  // Room for the pixels uncompressed and the palette: the buffer does not grow while libpng runs.
  bytes.reserve(static_cast<size_t>(width + 1) * static_cast<size_t>(height) + 2048);
  Status rowStatus;
  if (Encode(AppendBytes, &bytes, width, height, image.Palette(), rows, &rowStatus) != 0) {
    bytes.clear();
  }
  return bytes;
}

}  // namespace vorl
