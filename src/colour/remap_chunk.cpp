#include "colour/remap_chunk.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_table.h"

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

}  // namespace

void TranslateChunk(const MappingTable& table, const uint8_t* original, RemapChunk& chunk) {
  uint8_t* buffer = chunk.Buffer;
  const std::vector<RemapSegment>& segments = chunk.Segments;
  if (original != buffer) {  // the record headers between the segments, as read
    for (size_t n = 1; n < segments.size(); ++n) {
      const int64_t from = segments[n - 1].End - chunk.Base;
      std::memcpy(buffer + from, original + from,
                  static_cast<size_t>(segments[n].Begin - chunk.Base - from));
    }
  }
  chunk.Runs.clear();
  RemapRun run;
  for (const RemapSegment& segment : segments) {
    const int64_t segmentEnd = segment.End - chunk.Base;
    for (int64_t at = segment.Begin - chunk.Base; at < segmentEnd; at += kBlockBytes) {
      const int64_t blockEnd = std::min(at + kBlockBytes, segmentEnd);
      if (!TranslateBytes(table, original + at, buffer + at, static_cast<size_t>(blockEnd - at))) {
        continue;
      }
      if (run.Active() && at - run.End <= kMergeGapBytes) {
        run.End = blockEnd;
        continue;
      }
      if (run.Active()) chunk.Runs.push_back(run);
      run = RemapRun{at, blockEnd, segment.Image};
    }
  }
  if (run.Active()) chunk.Runs.push_back(run);
}

Status NoteChunk(FileStream& library, const MappingTable& table, const RemapChunk& chunk,
                 ChangeLog& log) {
  const std::vector<RemapSegment>& segments = chunk.Segments;
  const uint8_t* original = chunk.Original;
  size_t next = 0;
  for (const RemapRun& each : chunk.Runs) {
    while (next < segments.size() && segments[next].End - chunk.Base <= each.Begin) ++next;
    for (size_t n = next; n < segments.size() && segments[n].Begin - chunk.Base < each.End; ++n) {
      const int64_t from = std::max(segments[n].Begin - chunk.Base, each.Begin);
      const int64_t to = std::min(segments[n].End - chunk.Base, each.End);
      const auto size = static_cast<size_t>(to - from);
      if (Status noted = log.Translating(library, chunk.Base + from, {original + from, size},
                                         {chunk.Buffer + from, size}, table);
          !noted) {
        return noted;
      }
    }
  }
  return Status::Ok();
}

Status WriteChunk(FileStream& library, const RemapChunk& chunk, int64_t& failedImage) {
  for (const RemapRun& each : chunk.Runs) {
    failedImage = each.Image;
    if (Status written = library.WriteAt(chunk.Base + each.Begin, chunk.Buffer + each.Begin,
                                         each.End - each.Begin);
        !written) {
      return written;
    }
  }
  return Status::Ok();
}

}  // namespace vorl
