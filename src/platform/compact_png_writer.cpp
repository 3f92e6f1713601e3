#include "platform/compact_png_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
#include <system_error>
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
constexpr Encoding kRgbaEncodings[] = {{PNG_FILTER_NONE, Z_DEFAULT_STRATEGY},
                                       {PNG_ALL_FILTERS, Z_DEFAULT_STRATEGY}};

// Colours, four bytes a pixel, need zlib's level 9 to come within 1 % of optipng -o2.
constexpr int kRgbaLevel = 9;

// Indexes: zlib's lazy matching (level 7 and up) told to follow a hash chain as far back as level 8
// does (1024 places: on sprite sheets the repeats that pay lie deep in chains full of background),
// but to stop at a match of 128 bytes and to look for a better one only after matches shorter than
// 32, as level 7 does. Measured on a sheet of 12 MB of indexes: 4 % above level 9's bytes in 28 %
// of its time, where level 8 is 1.1 % above in 40 %, level 7 10.6 % above in 20 %.
constexpr int kIndexedLevel = 8;
constexpr int kIndexedGoodLength = 8;
constexpr int kIndexedLazyLength = 32;
constexpr int kIndexedNiceLength = 128;
constexpr int kIndexedChain = 1024;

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
    png_set_compression_level(png, kRgbaLevel);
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

// Indexes are written by hand rather than through libpng, which gives no way to tune zlib's
// search. The rows (each after its filter byte, 0: none) are cut into blocks of about
// kDeflateBlockBytes, each deflated on its own, primed with the 32 KiB before it (the window a
// single stream would see), ended on a byte boundary (Z_SYNC_FLUSH) and the last one finished:
// joined in order behind one zlib header and the Adler-32 of all rows, they are one valid zlib
// stream, a few bytes a block longer than deflating it whole (a picture of under two blocks is cut
// into two halves, of kMinDeflateBlockBytes at least). Up to kBlocksInFlight blocks are
// deflated on other threads while the rows of the next are asked for, so a second processor
// shares the work; memory stays within a few blocks whatever the picture's size.
constexpr size_t kDeflateBlockBytes = size_t{1} << 20;
constexpr size_t kMinDeflateBlockBytes = size_t{64} << 10;
constexpr size_t kWindowBytes = size_t{32} << 10;
constexpr size_t kBlocksInFlight = 2;

void PutBigEndian(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

Status WriteChunk(ReplacingFile& file, const char* type, const uint8_t* data, size_t size) {
  uint8_t head[8];
  PutBigEndian(head, static_cast<uint32_t>(size));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0, head + 4, 4);
  if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
  uint8_t tail[4];
  PutBigEndian(tail, static_cast<uint32_t>(crc));
  if (Status written = file.Write(head, 8); !written) return written;
  if (size > 0) {
    if (Status written = file.Write(data, static_cast<int64_t>(size)); !written) return written;
  }
  return file.Write(tail, 4);
}

// Raw deflate of data after the dictionary, ended on a byte boundary or, when last, finished.
// Empty when zlib fails (out of memory).
std::vector<uint8_t> DeflateBlock(const std::vector<uint8_t>& dictionary,
                                  const std::vector<uint8_t>& data, bool last) {
  std::vector<uint8_t> out;
  z_stream stream{};
  if (deflateInit2(&stream, kIndexedLevel, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return out;
  }
  bool ok = deflateTune(&stream, kIndexedGoodLength, kIndexedLazyLength, kIndexedNiceLength,
                        kIndexedChain) == Z_OK;
  if (ok && !dictionary.empty()) {
    ok = deflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size())) ==
         Z_OK;
  }
  if (ok) {
    try {
      out.resize(deflateBound(&stream, static_cast<uLong>(data.size())) + 16);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (ok) {
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    ok = (last ? result == Z_STREAM_END : result == Z_OK) && stream.avail_in == 0;
    out.resize(stream.total_out);
  }
  deflateEnd(&stream);
  if (!ok) out.clear();
  return out;
}

Status WriteIndexedPng(ReplacingFile& file, int width, int height, const png_color* colours,
                       const PngRowSource& rows) {
  const std::string& path = file.Path();
  static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (Status written = file.Write(kSignature, 8); !written) return written;
  uint8_t header[13] = {};
  PutBigEndian(header, static_cast<uint32_t>(width));
  PutBigEndian(header + 4, static_cast<uint32_t>(height));
  header[8] = 8;  // bits an index
  header[9] = 3;  // palette indexes; compression, filter and interlace methods 0
  if (Status written = WriteChunk(file, "IHDR", header, sizeof header); !written) return written;
  uint8_t table[768];
  for (size_t i = 0; i < 256; ++i) {
    table[3 * i] = colours[i].red;
    table[3 * i + 1] = colours[i].green;
    table[3 * i + 2] = colours[i].blue;
  }
  if (Status written = WriteChunk(file, "PLTE", table, sizeof table); !written) return written;

  // The zlib stream, written as IDAT chunks of kCompressionBuffer bytes.
  std::vector<uint8_t> pending;
  pending.reserve(kCompressionBuffer);
  const auto emit = [&](const uint8_t* data, size_t size) -> Status {
    while (size > 0) {
      const size_t take = std::min(size, kCompressionBuffer - pending.size());
      pending.insert(pending.end(), data, data + take);
      data += take;
      size -= take;
      if (pending.size() == kCompressionBuffer) {
        if (Status written = WriteChunk(file, "IDAT", pending.data(), pending.size()); !written) {
          return written;
        }
        pending.clear();
      }
    }
    return Status::Ok();
  };
  // Level 8's header: deflate, a 32 KiB window, the slow compression levels.
  static const uint8_t kZlibHeader[2] = {0x78, 0xDA};
  if (Status written = emit(kZlibHeader, 2); !written) return written;

  std::deque<std::future<std::vector<uint8_t>>> inFlight;
  const auto takeOldest = [&]() -> Status {
    const std::vector<uint8_t> deflated = inFlight.front().get();
    inFlight.pop_front();
    if (deflated.empty()) return EncoderFailure(path);
    return emit(deflated.data(), deflated.size());
  };
  // A block's task owns copies of its rows and dictionary.
  const auto launch = [&](std::vector<uint8_t> dictionary, std::vector<uint8_t> data, bool last) {
    const auto task = [dictionary = std::move(dictionary), data = std::move(data), last] {
      return DeflateBlock(dictionary, data, last);
    };
    const bool alone = last && inFlight.empty();  // nothing to share the work with
    try {
      inFlight.push_back(std::async(alone ? std::launch::deferred : std::launch::async, task));
    } catch (const std::system_error&) {
      inFlight.push_back(std::async(std::launch::deferred, task));  // no thread: deflated here
    }
  };
  // Tasks still running when a failure returns are waited for by their futures' destructors.
  const size_t rowBytes = static_cast<size_t>(width) + 1;
  // A picture of less than two blocks is still cut in two, so that both halves are deflated at
  // once.
  const size_t blockBytes = std::clamp((rowBytes * static_cast<size_t>(height) + 1) / 2,
                                       kMinDeflateBlockBytes, kDeflateBlockBytes);
  const size_t rowsABlock = std::max<size_t>(1, blockBytes / rowBytes);
  std::vector<uint8_t> block;
  std::vector<uint8_t> dictionary;
  uLong adler = adler32(0, nullptr, 0);
  for (int y = 0; y < height; ++y) {
    if (block.empty()) block.reserve(rowsABlock * rowBytes);
    const size_t at = block.size();
    block.resize(at + rowBytes);
    block[at] = 0;  // filter: none
    if (Status row = rows(y, block.data() + at + 1); !row) return row;
    adler = adler32(adler, block.data() + at, static_cast<uInt>(rowBytes));
    const bool last = y + 1 == height;
    if (!last && block.size() < rowsABlock * rowBytes) continue;
    std::vector<uint8_t> nextDictionary(
        block.end() - static_cast<std::ptrdiff_t>(std::min(block.size(), kWindowBytes)),
        block.end());
    if (nextDictionary.size() < kWindowBytes && !dictionary.empty()) {
      // A block shorter than the window: the window reaches back into the dictionary before it.
      const size_t more = std::min(dictionary.size(), kWindowBytes - nextDictionary.size());
      nextDictionary.insert(nextDictionary.begin(),
                            dictionary.end() - static_cast<std::ptrdiff_t>(more), dictionary.end());
    }
    if (inFlight.size() == kBlocksInFlight) {
      if (Status written = takeOldest(); !written) return written;
    }
    launch(std::move(dictionary), std::move(block), last);
    dictionary = std::move(nextDictionary);
    block = {};
  }
  while (!inFlight.empty()) {
    if (Status written = takeOldest(); !written) return written;
  }
  uint8_t check[4];
  PutBigEndian(check, static_cast<uint32_t>(adler));
  if (Status written = emit(check, 4); !written) return written;
  if (!pending.empty()) {
    if (Status written = WriteChunk(file, "IDAT", pending.data(), pending.size()); !written) {
      return written;
    }
  }
  return WriteChunk(file, "IEND", nullptr, 0);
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
  if (indexed) return WriteIndexedPng(file, width, height, colours, rows);
  const std::vector<Encoding> encodings(std::begin(kRgbaEncodings), std::end(kRgbaEncodings));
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
