#include "platform/png_codec.h"

#include <errno.h>
#include <fcntl.h>
#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/file_faults.h"
#include "platform/paths.h"

namespace vorl {

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

// Where the encoder's output goes: the temporary file, and the first error met writing it.
struct PngSink {
  int Handle = -1;
  int Error = 0;
};

// Writes all bytes or records the error; false on failure.
bool WriteAll(PngSink& sink, const uint8_t* data, size_t size) {
  while (size > 0) {
    if (FileFaults::Fail(FileOp::Write)) {
      sink.Error = EIO;
      return false;
    }
    const ssize_t put = ::write(sink.Handle, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      sink.Error = put < 0 ? errno : EIO;
      return false;
    }
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

void WriteBytes(png_structp png, png_bytep data, size_t size) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (!WriteAll(*sink, data, size)) png_error(png, "write failed");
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
// is then in sink->Error, or the encoder itself refused), 2 when the row source failed.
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

}  // namespace

Status SavePngFile(const std::string& path, int width, int height, const Palette256& palette,
                   const PngRowSource& rows) {
  if (width <= 0 || height <= 0 || width > kMaxPngSide || height > kMaxPngSide) {
    return Status(StatusCode::TooLarge, "Cannot create file " + path + ". A PNG picture is 1 to " +
                                            std::to_string(kMaxPngSide) +
                                            " pixels wide and high, not " + std::to_string(width) +
                                            " x " + std::to_string(height) + ".");
  }
  auto createFailure = [&](int error) {
    return Status(StatusCode::CreateFailed, "Cannot create file " + path + ". " + ErrorText(error));
  };
  // A file without any write bit is read-only, also for root, as everywhere else.
  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  if (exists && (old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return createFailure(EACCES);
  if (exists && !S_ISREG(old.st_mode)) return createFailure(EISDIR);

  std::string temporary = path + ".XXXXXX";
  if (FileFaults::Fail(FileOp::Open)) return createFailure(EIO);
  PngSink sink;
  sink.Handle = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (sink.Handle < 0) return createFailure(errno);
  if (exists) {
    ::fchmod(sink.Handle, old.st_mode & 07777);
  } else {
    // mkostemp makes the file private; a new picture gets the permissions any new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(sink.Handle, 0666 & ~mask);
  }

  png_color colours[256];
  for (size_t i = 0; i < 256; ++i) {
    colours[i] = {palette[i].red, palette[i].green, palette[i].blue};
  }
  std::vector<uint8_t> row(static_cast<size_t>(width));
  Status rowStatus;
  int outcome = 1;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, StopOnError, IgnoreWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info != nullptr) {
    png_set_write_fn(png, &sink, WriteBytes, FlushNothing);
    outcome = EncodeRows(png, info, width, height, colours, row.data(), &rows, &rowStatus);
  }
  png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);

  int error = outcome == 1 ? (sink.Error != 0 ? sink.Error : EIO) : 0;
  if (outcome == 0 && ::fsync(sink.Handle) != 0) error = errno;
  const bool closeFault = FileFaults::Fail(FileOp::Close);
  if (::close(sink.Handle) != 0 && error == 0 && outcome == 0) error = errno;
  if (closeFault && error == 0 && outcome == 0) error = EIO;
  if (outcome == 0 && error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (outcome != 0 || error != 0) {
    ::unlink(temporary.c_str());
    if (outcome == 2) return rowStatus;
    return Status(StatusCode::WriteFailed,
                  "Cannot write to file " + path + ". " + ErrorText(error));
  }
  SyncFolderOf(path);  // make the rename itself durable
  return Status::Ok();
}

Status SavePngFile(const std::string& path, const Bitmap8& image) {
  return SavePngFile(path, image.Width(), image.Height(), image.Palette(),
                     [&image](int y, uint8_t* pixels) {
                       std::memcpy(pixels, image.ScanLine(y), static_cast<size_t>(image.Width()));
                       return Status::Ok();
                     });
}

}  // namespace vorl
