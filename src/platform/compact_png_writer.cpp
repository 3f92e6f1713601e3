#include "platform/compact_png_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vorl {

namespace {

// One way of encoding: which row filters libpng may choose from (by the smallest sum of
// differences, row by row), and zlib's strategy.
struct Encoding {
  int Filters;
  int Strategy;
};

// Filters predict a byte from its neighbours' values, which palette indexes are not: unfiltered
// rows are the smallest for them (also measured on sprite sheets). Colours may gain, so both race.
constexpr Encoding kIndexedEncodings[] = {{PNG_FILTER_NONE, Z_DEFAULT_STRATEGY}};
constexpr Encoding kRgbaEncodings[] = {{PNG_FILTER_NONE, Z_DEFAULT_STRATEGY},
                                       {PNG_ALL_FILTERS, Z_DEFAULT_STRATEGY}};

// zlib's level 8 searches four times as far back for matches as its default (6); on sprite sheets
// of indexes that finds the rows and cells that repeat, within 1 % of level 9 in half its time.
// Colours, four bytes a pixel, need level 9's longer search to come as close.
constexpr int kIndexedLevel = 8;
constexpr int kRgbaLevel = 9;

// IDAT chunks this large waste little on chunk headers.
constexpr size_t kCompressionBuffer = size_t{32} << 10;

// An encoder and where its bytes go: memory until it is chosen, then the file.
struct Candidate {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  std::vector<uint8_t> Bytes;
  ReplacingFile* File = nullptr;
  bool Live = false;

  Candidate() = default;
  Candidate(const Candidate&) = delete;
  Candidate& operator=(const Candidate&) = delete;
  ~Candidate() { Drop(); }
  void Drop() {
    if (Png != nullptr) png_destroy_write_struct(&Png, Info != nullptr ? &Info : nullptr);
    Png = nullptr;
    Info = nullptr;
    Live = false;
    std::vector<uint8_t>().swap(Bytes);
  }
};

void WriteToCandidate(png_structp png, png_bytep data, size_t size) {
  auto* candidate = static_cast<Candidate*>(png_get_io_ptr(png));
  if (candidate->File != nullptr) {
    if (!candidate->File->Write(data, static_cast<int64_t>(size))) png_error(png, "write failed");
    return;
  }
  bool grown = true;
  try {
    candidate->Bytes.insert(candidate->Bytes.end(), data, data + size);
  } catch (const std::bad_alloc&) {
    grown = false;  // libpng jumps out below, once the exception is over
  }
  if (!grown) png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}
// libpng reports through longjmp; only plain values live in the frames it jumps over.
void StopOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void IgnoreWarning(png_structp, png_const_charp) {}

// Runs one libpng call on png with its error jump set; false when libpng stopped it.
template <typename Call>
bool Guarded(png_structp png, const Call& call) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  call();
  return true;
}

bool Start(Candidate& candidate, const Encoding& encoding, int width, int height, PngPixels pixels,
           const png_color* colours) {
  candidate.Png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, StopOnError, IgnoreWarning);
  if (candidate.Png == nullptr) return false;
  candidate.Info = png_create_info_struct(candidate.Png);
  if (candidate.Info == nullptr) return false;
  png_structp png = candidate.Png;
  png_infop info = candidate.Info;
  png_set_write_fn(png, &candidate, WriteToCandidate, FlushNothing);
  candidate.Live = Guarded(png, [&] {
    const bool indexed = pixels == PngPixels::Indexed;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed) png_set_PLTE(png, info, colours, 256);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, encoding.Filters);
    png_set_compression_level(png, indexed ? kIndexedLevel : kRgbaLevel);
    png_set_compression_mem_level(png, MAX_MEM_LEVEL);
    png_set_compression_strategy(png, encoding.Strategy);
    png_set_compression_buffer_size(png, kCompressionBuffer);
    png_write_info(png, info);
  });
  return candidate.Live;
}

// The live candidate with the fewest bytes so far, or nullptr.
Candidate* Smallest(std::vector<Candidate>& candidates) {
  Candidate* best = nullptr;
  for (Candidate& candidate : candidates) {
    if (candidate.Live && (best == nullptr || candidate.Bytes.size() < best->Bytes.size())) {
      best = &candidate;
    }
  }
  return best;
}

// From here on only best encodes, straight into the file.
Status Choose(std::vector<Candidate>& candidates, Candidate& best, ReplacingFile& file) {
  for (Candidate& candidate : candidates) {
    if (&candidate != &best) candidate.Drop();
  }
  best.File = &file;
  Status written = file.Write(best.Bytes.data(), static_cast<int64_t>(best.Bytes.size()));
  std::vector<uint8_t>().swap(best.Bytes);
  return written;
}

Status EncoderFailure(const std::string& path) {
  return Status(StatusCode::WriteFailed,
                "Cannot write to file " + path + ". The PNG encoder refused the picture.");
}

}  // namespace

Status WriteCompactPng(ReplacingFile& file, int width, int height, const Palette256& palette,
                       PngPixels pixels, const PngRowSource& rows) {
  const std::string& path = file.Path();
  if (width <= 0 || height <= 0 || width > kMaxPngSide || height > kMaxPngSide) {
    return Status(StatusCode::TooLarge, "Cannot create file " + path + ". A PNG picture is 1 to " +
                                            std::to_string(kMaxPngSide) +
                                            " pixels wide and high, not " + std::to_string(width) +
                                            " x " + std::to_string(height) + ".");
  }
  png_color colours[256];
  for (size_t i = 0; i < 256; ++i) colours[i] = {palette[i].red, palette[i].green, palette[i].blue};
  const bool indexed = pixels == PngPixels::Indexed;
  std::vector<Encoding> encodings;
  if (indexed) {
    encodings.assign(std::begin(kIndexedEncodings), std::end(kIndexedEncodings));
  } else {
    encodings.assign(std::begin(kRgbaEncodings), std::end(kRgbaEncodings));
  }
  std::vector<Candidate> candidates(encodings.size());
  for (size_t i = 0; i < encodings.size(); ++i) {
    if (!Start(candidates[i], encodings[i], width, height, pixels, colours)) candidates[i].Drop();
  }
  if (Smallest(candidates) == nullptr) return EncoderFailure(path);

  std::vector<uint8_t> indexes(static_cast<size_t>(width));
  std::vector<uint8_t> rgba(indexed ? 0 : static_cast<size_t>(width) * 4);
  const size_t rowBytes = indexed ? indexes.size() : rgba.size();
  size_t fed = 0;
  Candidate* chosen = nullptr;
  for (int y = 0; y < height; ++y) {
    if (Status row = rows(y, indexes.data()); !row) return row;
    const uint8_t* row = indexes.data();
    if (!indexed) {
      for (size_t x = 0; x < indexes.size(); ++x) {
        const Rgb& colour = palette[indexes[x]];
        const bool shown = indexes[x] != 0;
        rgba[4 * x] = shown ? colour.red : 0;
        rgba[4 * x + 1] = shown ? colour.green : 0;
        rgba[4 * x + 2] = shown ? colour.blue : 0;
        rgba[4 * x + 3] = shown ? 255 : 0;
      }
      row = rgba.data();
    }
    for (Candidate& candidate : candidates) {
      if (!candidate.Live) continue;
      png_structp png = candidate.Png;
      if (!Guarded(png, [&] { png_write_row(png, row); })) {
        if (&candidate == chosen) return file.Failure() ? EncoderFailure(path) : file.Failure();
        candidate.Drop();
      }
    }
    fed += rowBytes;
    if (chosen == nullptr) {
      Candidate* best = Smallest(candidates);
      if (best == nullptr) return EncoderFailure(path);
      if (fed >= kPngTrialBytes) {
        if (Status written = Choose(candidates, *best, file); !written) return written;
        chosen = best;
      }
    }
  }
  for (Candidate& candidate : candidates) {
    if (!candidate.Live) continue;
    png_structp png = candidate.Png;
    png_infop info = candidate.Info;
    if (!Guarded(png, [&] { png_write_end(png, info); })) {
      if (&candidate == chosen) return file.Failure() ? EncoderFailure(path) : file.Failure();
      candidate.Drop();
    }
  }
  if (chosen == nullptr) {
    Candidate* best = Smallest(candidates);
    if (best == nullptr) return EncoderFailure(path);
    return file.Write(best->Bytes.data(), static_cast<int64_t>(best->Bytes.size()));
  }
  return file.Failure();
}

Status SaveCompactPng(const std::string& path, int width, int height, const Palette256& palette,
                      PngPixels pixels, const PngRowSource& rows) {
  ReplacingFile file;
  if (Status opened = file.Open(path); !opened) return opened;
  if (Status written = WriteCompactPng(file, width, height, palette, pixels, rows); !written) {
    return written;  // the file is removed as it goes out of scope
  }
  return file.Commit();
}

}  // namespace vorl
