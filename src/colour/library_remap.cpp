#include "colour/library_remap.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "library/library_format.h"
#include "platform/integer_text.h"
#include "platform/uninitialised_buffer.h"

namespace vorl {

namespace {

// Changes are found per block of this many pixel bytes; a changed block is written whole.
constexpr int64_t kBlockBytes = 4096;
// Two changed blocks closer than this go out in one write, together with the bytes between them
// (unchanged pixels, record headers) as they were read: rewriting a few kilobytes with their own
// values costs less than another system call (one write per image made a rewrite of small records
// about twice as slow), and the file's content still changes only where a mapping changed a
// pixel. Nobody else can change those bytes meanwhile: the file is held without sharing.
constexpr int64_t kMergeGapBytes = int64_t{16} * 1024;
constexpr auto kPumpInterval = std::chrono::milliseconds(30);
// With a change log, chunks noted per flush of the log: a flush waits for the disk's cache to be
// written whatever it holds (tens of milliseconds on a busy disk), so flushes are few; the batch's
// chunks wait in memory for it (32 MiB). Chunks smaller than the default (tests that reach chunk
// boundaries with small images) keep batches of eight, so that a small library is still flushed
// many times over in one rewrite.
constexpr size_t kChunksPerFlush = 32;
constexpr size_t kSmallChunksPerFlush = 8;

using Clock = std::chrono::steady_clock;

// One stretch of an image's pixel bytes inside a chunk.
struct Segment {
  int64_t Begin = 0;  // file offsets
  int64_t End = 0;
  int64_t Image = 0;
};

// Bytes of the chunk, relative to its start, that are to be written back.
struct Run {
  int64_t Begin = 0;
  int64_t End = 0;
  int64_t Image = 0;  // the image the run begins in
  bool Active() const { return End > Begin; }
};

// Translates `count` bytes from `in` to `out` (which may be the same); true when any of them
// changed. Eight bytes at a time: one load, eight table lookups and one store, and a single
// comparison tells whether any of the eight changed.
bool TranslateBlock(const MappingTable& table, const uint8_t* in, uint8_t* out, int64_t count) {
  uint64_t changed = 0;
  int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t before = 0;
    std::memcpy(&before, in + i, 8);
    uint64_t after = 0;
    for (int b = 0; b < 8; ++b) after |= uint64_t{table[(before >> (8 * b)) & 0xFF]} << (8 * b);
    changed |= before ^ after;
    std::memcpy(out + i, &after, 8);
  }
  for (; i < count; ++i) {
    const uint8_t before = in[i];
    const uint8_t after = table[before];
    out[i] = after;
    changed |= static_cast<uint64_t>(before ^ after);
  }
  return changed != 0;
}

// One chunk of the file on its way back: read, translated and, with a change log, noted.
struct Chunk {
  std::unique_ptr<uint8_t[]> Buffer;  // the bytes to write back
  int64_t Base = 0;                   // file offset of the first segment
  std::vector<Segment> Segments;
  std::vector<Run> Runs;
};

// Translates the segments of a chunk from `original` (the file's bytes from its base on) into its
// buffer, which may be the same memory and gets the same bytes between the segments, and finds the
// runs of changed blocks.
void TranslateChunk(const MappingTable& table, const uint8_t* original, Chunk& chunk) {
  uint8_t* buffer = chunk.Buffer.get();
  const std::vector<Segment>& segments = chunk.Segments;
  if (original != buffer) {  // the record headers between the segments, as read
    for (size_t n = 1; n < segments.size(); ++n) {
      const int64_t from = segments[n - 1].End - chunk.Base;
      std::memcpy(buffer + from, original + from,
                  static_cast<size_t>(segments[n].Begin - chunk.Base - from));
    }
  }
  chunk.Runs.clear();
  Run run;
  for (const Segment& segment : segments) {
    const int64_t segmentEnd = segment.End - chunk.Base;
    for (int64_t at = segment.Begin - chunk.Base; at < segmentEnd; at += kBlockBytes) {
      const int64_t blockEnd = std::min(at + kBlockBytes, segmentEnd);
      if (!TranslateBlock(table, original + at, buffer + at, blockEnd - at)) continue;
      if (run.Active() && at - run.End <= kMergeGapBytes) {
        run.End = blockEnd;
        continue;
      }
      if (run.Active()) chunk.Runs.push_back(run);
      run = Run{at, blockEnd, segment.Image};
    }
  }
  if (run.Active()) chunk.Runs.push_back(run);
}

// Notes the former pixel bytes of a chunk's runs (`original`). The record headers between them
// are written back as they were read, so they need no note.
Status NoteChunk(FileStream& library, const MappingTable& table, const uint8_t* original,
                 const Chunk& chunk, ChangeLog& log) {
  const std::vector<Segment>& segments = chunk.Segments;
  size_t next = 0;
  for (const Run& each : chunk.Runs) {
    while (next < segments.size() && segments[next].End - chunk.Base <= each.Begin) ++next;
    for (size_t n = next; n < segments.size() && segments[n].Begin - chunk.Base < each.End; ++n) {
      const int64_t from = std::max(segments[n].Begin - chunk.Base, each.Begin);
      const int64_t to = std::min(segments[n].End - chunk.Base, each.End);
      const auto size = static_cast<size_t>(to - from);
      if (Status noted = log.Translating(library, chunk.Base + from, {original + from, size},
                                         {chunk.Buffer.get() + from, size}, table);
          !noted) {
        return noted;
      }
    }
  }
  return Status::Ok();
}

// Writes a chunk's runs back; on a failure `failedImage` is the image the unwritten run begins in.
Status WriteChunk(FileStream& library, const Chunk& chunk, int64_t& failedImage) {
  for (const Run& each : chunk.Runs) {
    failedImage = each.Image;
    if (Status written = library.WriteAt(chunk.Base + each.Begin, chunk.Buffer.get() + each.Begin,
                                         each.End - each.Begin);
        !written) {
      return written;
    }
  }
  return Status::Ok();
}

std::string ImagesText(int64_t first, int64_t last) {
  if (first == last) return "image " + std::to_string(first);
  return "images " + std::to_string(first) + " to " + std::to_string(last);
}

// A failure in the middle of the range: the cause, then how far the rewrite got.
Status Interrupted(const Status& cause, int64_t start, int64_t end, int64_t at) {
  std::string message = cause.Message();
  if (at > start) message += " Rewritten: " + ImagesText(start, at - 1) + ".";
  message += " Not rewritten, or only in part: " + ImagesText(at, end) + ".";
  return Status(cause.Code(), std::move(message));
}

Status ReadFailure(const FileStream& library, int64_t got, int error) {
  const std::string reason =
      got < 0 ? FileErrorReason(error) : "The file is shorter than its records.";
  return Status(StatusCode::ReadFailed, "Cannot read file " + library.Path() + ". " + reason);
}

// Every image of the range must have a record, in file order.
Status CheckOffsets(std::span<const int64_t> offsets, int64_t start, int64_t end) {
  if (start < 0) return Status(StatusCode::Refused, kRangeNotValidText);
  int64_t previous = 0;
  for (int64_t slot = start + 1; slot <= end + 1; ++slot) {
    if (slot >= static_cast<int64_t>(offsets.size()) || offsets[static_cast<size_t>(slot)] == 0) {
      return Status(StatusCode::Refused, kRangeNotValidText);
    }
    const int64_t offset = offsets[static_cast<size_t>(slot)];
    if (offset <= previous) {
      return Status(StatusCode::InvalidData, "The record offsets are not in file order.");
    }
    previous = offset;
  }
  return Status::Ok();
}

// Feeds the progress sink: the percentage of the image being rewritten whenever it changes, and a
// pump at most every kPumpInterval.
class RangeProgress {
 public:
  RangeProgress(Progress* sink, int64_t start, int64_t end)
      : FSink(sink), FStart(start), FEnd(end), FLastPump(Clock::now()) {}

  void At(int64_t image) {
    if (FSink == nullptr) return;
    if (FEnd > FStart) {
      const auto percent = static_cast<int>(RoundHalfEven(
          100.0 * static_cast<double>(image - FStart) / static_cast<double>(FEnd - FStart)));
      if (percent != FPercent) {
        FPercent = percent;
        FSink->SetPercent(percent);
      }
    }
    const Clock::time_point now = Clock::now();
    if (now - FLastPump >= kPumpInterval) {
      FLastPump = now;
      FSink->Pump();
    }
  }

 private:
  Progress* FSink;
  int64_t FStart;
  int64_t FEnd;
  int FPercent = -1;
  Clock::time_point FLastPump;
};

// The rewrite proper; the range is not empty and its offsets are checked.
RemapResult RemapCheckedRange(int64_t chunkBytes, FileStream& library, int libraryType,
                              std::span<const int64_t> offsets, int64_t start, int64_t end,
                              const ColourMapping& mapping, Progress* progress, ChangeLog* log) {
  RemapResult result;
  const int64_t imageCount = end - start + 1;
  RangeProgress report(progress, start, end);
  const MappingTable table = BuildMappingTable(mapping);
  if (IsIdentity(table)) {  // nothing can change: no need to look at the file
    report.At(end);
    result.ImagesDone = static_cast<int32_t>(imageCount);
    return result;
  }
  const int64_t fileSize = library.Size();
  if (fileSize < 0) {
    result.Outcome = Interrupted(ReadFailure(library, -1, errno), start, end, start);
    return result;
  }

  // Image k's pixels: after its record header, up to the next record, or to the end of the file
  // for the last one. Both ends are kept inside the file as it is now.
  const int64_t recordHeader = LayoutOf(libraryType).RecordHeaderSize;
  const auto pixelsBegin = [&](int64_t image) {
    const int64_t offset = offsets[static_cast<size_t>(image + 1)];
    return offset >= fileSize - recordHeader ? fileSize : offset + recordHeader;
  };
  const auto pixelsEnd = [&](int64_t image) {
    const auto next = static_cast<size_t>(image + 2);
    const int64_t bound = next < offsets.size() && offsets[next] != 0 ? offsets[next] : fileSize;
    return std::min(bound, fileSize);
  };

  // Without a change log each chunk is translated in place and written at once (a batch of one).
  // With one, a chunk is read into a buffer of its own, translated into the next free buffer of a
  // batch and noted; the batch is written when its notes are flushed, once it is full, and the
  // chunk being worked on stays small enough for the caches.
  const size_t chunksPerFlush =
      chunkBytes >= kRemapChunkBytes ? kChunksPerFlush : kSmallChunksPerFlush;
  std::vector<Chunk> batch(log != nullptr ? chunksPerFlush : 1);
  for (Chunk& chunk : batch) {
    chunk.Buffer = MakeUninitialisedBuffer<uint8_t>(static_cast<size_t>(chunkBytes));
  }
  std::unique_ptr<uint8_t[]> kept;
  if (log != nullptr) {
    kept = MakeUninitialisedBuffer<uint8_t>(static_cast<size_t>(chunkBytes));
  }
  size_t waiting = 0;  // chunks of the batch noted and not yet written
  const auto writeBatch = [&](int64_t& failedImage) -> Status {
    if (waiting == 0) return Status::Ok();
    const size_t count = waiting;
    waiting = 0;
    failedImage = batch.front().Runs.front().Image;
    if (log != nullptr) {
      if (Status flushed = log->Flush(); !flushed) return flushed;
    }
    for (size_t n = 0; n < count; ++n) {
      if (Status written = WriteChunk(library, batch[n], failedImage); !written) return written;
    }
    return Status::Ok();
  };
  // Ends the rewrite at a failure of `cause` at `image`; the chunks noted before it are written
  // first, or the rewrite ends at them when they cannot be.
  const auto fail = [&](const Status& cause, int64_t image) {
    int64_t failedImage = image;
    Status failure = cause;
    int64_t batchImage = 0;
    if (Status written = writeBatch(batchImage); !written) {
      failure = written;
      failedImage = batchImage;
    }
    result.Outcome = Interrupted(failure, start, end, failedImage);
    result.ImagesDone = static_cast<int32_t>(failedImage - start);
    return result;
  };

  int64_t image = start;
  int64_t from = pixelsBegin(image);  // next byte of `image` to rewrite
  while (image <= end) {
    // Gather the pixel bytes of the next chunk, image by image, stepping over record headers.
    // `from` never moves back, so no byte is translated twice even if offsets overlap.
    Chunk& chunk = batch[waiting];
    std::vector<Segment>& segments = chunk.Segments;
    const int64_t chunkEnd = from + chunkBytes;
    segments.clear();
    while (image <= end) {
      const int64_t stop = std::max(pixelsEnd(image), from);
      const int64_t segmentEnd = std::min(stop, chunkEnd);
      if (from < segmentEnd) segments.push_back({from, segmentEnd, image});
      if (stop > chunkEnd) {  // the image goes on in the next chunk
        from = chunkEnd;
        break;
      }
      if (++image > end) break;
      from = std::max(pixelsBegin(image), stop);
      if (from >= chunkEnd) break;
    }
    if (segments.empty()) continue;  // only empty records (or none left)

    chunk.Base = segments.front().Begin;
    const int64_t length = segments.back().End - chunk.Base;
    uint8_t* const original = log != nullptr ? kept.get() : chunk.Buffer.get();
    const int64_t got = library.ReadAt(chunk.Base, original, length);
    if (got != length) return fail(ReadFailure(library, got, errno), segments.front().Image);
    TranslateChunk(table, original, chunk);
    report.At(segments.back().Image);
    if (chunk.Runs.empty()) continue;
    int64_t failedImage = chunk.Runs.front().Image;
    if (log != nullptr) {
      if (Status noted = NoteChunk(library, table, original, chunk, *log); !noted) {
        return fail(noted, failedImage);
      }
    }
    if (++waiting < batch.size()) continue;
    if (Status written = writeBatch(failedImage); !written) return fail(written, failedImage);
  }
  int64_t failedImage = 0;
  if (Status written = writeBatch(failedImage); !written) return fail(written, failedImage);
  report.At(end);
  result.ImagesDone = static_cast<int32_t>(imageCount);
  return result;
}

}  // namespace

Status CheckRemapRange(std::string_view startText, std::string_view endText, int32_t lastImage,
                       ImageRange& range) {
  int32_t start = 0;
  int32_t end = 0;
  if (!ParseInteger(startText, start) || !ParseInteger(endText, end)) {
    return Status(StatusCode::Refused, kRangeNotNumericText);
  }
  if (end > lastImage || start < 0) return Status(StatusCode::Refused, kRangeNotValidText);
  range = ImageRange{start, end};
  return Status::Ok();
}

RemapResult RemapLibrary(FileStream& library, int libraryType, std::span<const int64_t> offsets,
                         int32_t start, int32_t end, const ColourMapping& mapping,
                         Progress* progress, ChangeLog* log, int64_t chunkBytes) {
  if (start > end) return {};
  if (Status valid = CheckOffsets(offsets, start, end); !valid) return {valid, 0};
  return RemapCheckedRange(std::max<int64_t>(chunkBytes, 1), library, libraryType, offsets, start,
                           end, mapping, progress, log);
}

RemapResult RemapLibrary(const std::string& libraryPath, int libraryType,
                         std::span<const int64_t> offsets, int32_t start, int32_t end,
                         const ColourMapping& mapping, Progress* progress, int64_t chunkBytes) {
  if (start <= end) {
    if (Status valid = CheckOffsets(offsets, start, end); !valid) return {valid, 0};
  }
  FileStream library;
  if (Status opened = library.Open(libraryPath, FileMode::ReadWrite); !opened) return {opened, 0};
  RemapResult result;
  if (start <= end) {
    result = RemapCheckedRange(std::max<int64_t>(chunkBytes, 1), library, libraryType, offsets,
                               start, end, mapping, progress, nullptr);
  }
  Status closed = library.Close();
  if (result.Outcome.IsOk() && !closed.IsOk()) {
    // The rewrite itself went through; without saying so the user could not tell what the file
    // now holds.
    std::string message = closed.Message();
    if (start <= end) message += " Rewritten: " + ImagesText(start, end) + ".";
    result.Outcome = Status(closed.Code(), std::move(message));
  }
  return result;
}

Status RolledBackRemapFailure(const Status& failure) {
  std::string text = failure.Message();
  for (const char* tail : {" Rewritten: ", " Not rewritten, or only in part: "}) {
    if (const size_t at = text.find(tail); at != std::string::npos) text.resize(at);
  }
  text +=
      " The library was not changed: the images rewritten before the failure were put back as "
      "they were.";
  return Status(failure.Code(), std::move(text));
}

}  // namespace vorl
