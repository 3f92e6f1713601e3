#include "colour/library_remap.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "colour/noted_writer.h"
#include "colour/remap_chunk.h"
#include "library/library_format.h"
#include "platform/huge_buffer.h"
#include "platform/integer_text.h"

namespace vorl {

namespace {

constexpr auto kPumpInterval = std::chrono::milliseconds(30);
// With a change log, chunks whose notes one flush covers: a flush waits for the disk's cache to be
// written whatever it holds (tens of milliseconds on a busy disk), so flushes are few, and the
// reading half fills the next batch meanwhile (16 MiB). Chunks smaller than the default (tests
// that reach chunk boundaries with small images) make batches of eight, so that a small library
// is still flushed many times over in one rewrite.
constexpr size_t kChunksPerFlush = 16;
constexpr size_t kSmallChunksPerFlush = 8;

using Clock = std::chrono::steady_clock;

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

  // A chunk's segments: the pixel bytes of the next images, image by image, stepping over record
  // headers. `from` never moves back, so no byte is translated twice even if offsets overlap.
  int64_t image = start;
  int64_t from = pixelsBegin(image);  // next byte of `image` to rewrite
  const auto gather = [&](std::vector<RemapSegment>& segments) {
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
  };
  // Reads a chunk's bytes into `to`; false, with the failure in `failure`, when they cannot be.
  const auto read = [&](RemapChunk& chunk, uint8_t* to, Status& failure) {
    chunk.Base = chunk.Segments.front().Begin;
    const int64_t length = chunk.Segments.back().End - chunk.Base;
    const int64_t got = library.ReadAt(chunk.Base, to, length);
    if (got == length) return true;
    failure = ReadFailure(library, got, errno);
    return false;
  };
  // The end of the rewrite: the whole range, or a failure at `failedImage`.
  const auto finished = [&](const Status& outcome, int64_t failedImage) {
    if (outcome) {
      report.At(end);
      result.ImagesDone = static_cast<int32_t>(imageCount);
    } else {
      result.Outcome = Interrupted(outcome, start, end, failedImage);
      result.ImagesDone = static_cast<int32_t>(failedImage - start);
    }
    return result;
  };

  if (log == nullptr) {  // each chunk translated in place and written at once
    const HugeBuffer memory(static_cast<size_t>(chunkBytes));
    RemapChunk chunk;
    chunk.Buffer = memory.Data();
    while (image <= end) {
      gather(chunk.Segments);
      if (chunk.Segments.empty()) continue;  // only empty records (or none left)
      Status failure;
      if (!read(chunk, chunk.Buffer, failure)) {
        return finished(failure, chunk.Segments.front().Image);
      }
      TranslateChunk(table, chunk.Buffer, chunk);
      report.At(chunk.Segments.back().Image);
      int64_t failedImage = 0;
      if (Status written = WriteChunk(library, chunk, failedImage); !written) {
        return finished(written, failedImage);
      }
    }
    return finished(Status::Ok(), 0);
  }

  // With a change log: this thread reads and translates; the writer notes, flushes and writes.
  NotedWriter writer(library, table, *log,
                     chunkBytes >= kRemapChunkBytes ? kChunksPerFlush : kSmallChunksPerFlush,
                     chunkBytes);
  Status readFailure;
  int64_t readFailedImage = 0;
  while (image <= end) {
    RemapChunk* chunk = writer.Take();
    if (chunk == nullptr) break;  // the writer failed: it tells where
    gather(chunk->Segments);
    if (chunk->Segments.empty()) {
      writer.Give(chunk);
      continue;
    }
    if (!read(*chunk, chunk->Original, readFailure)) {
      readFailedImage = chunk->Segments.front().Image;
      writer.Give(chunk);
      break;
    }
    TranslateChunk(table, chunk->Original, *chunk);
    report.At(chunk->Segments.back().Image);
    if (chunk->Runs.empty()) {
      writer.Give(chunk);
      continue;
    }
    writer.Submit(chunk);
  }
  // What was submitted before a failed read is still written; a failure of the writer is at an
  // earlier image than the read's.
  int64_t failedImage = 0;
  if (Status written = writer.Finish(failedImage); !written) return finished(written, failedImage);
  return finished(readFailure, readFailedImage);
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
