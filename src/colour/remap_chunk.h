#pragma once

// A chunk of a library's pixel bytes on its way through an in-place rewrite: the stretches of
// images it holds, the bytes translated through the mapping's table, and the runs of them that
// changed and are to be written back.

#include <cstdint>
#include <vector>

#include "colour/colour_mapping.h"
#include "platform/change_log.h"
#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl {

// One stretch of an image's pixel bytes inside a chunk.
struct RemapSegment {
  int64_t Begin = 0;  // file offsets
  int64_t End = 0;
  int64_t Image = 0;
};

// Bytes of the chunk, relative to its start, that are to be written back.
struct RemapRun {
  int64_t Begin = 0;
  int64_t End = 0;
  int64_t Image = 0;  // the image the run begins in
  bool Active() const { return End > Begin; }
};

struct RemapChunk {
  uint8_t* Buffer = nullptr;    // the bytes to write back
  uint8_t* Original = nullptr;  // the file's bytes as read, when they are kept apart from Buffer
  int64_t Base = 0;             // file offset of the first segment
  std::vector<RemapSegment> Segments;
  std::vector<RemapRun> Runs;
};

// Translates the segments of a chunk from `original` (the file's bytes from its base on) into its
// buffer, which may be the same memory and gets the same bytes between the segments, and finds the
// runs of changed blocks.
void TranslateChunk(const MappingTable& table, const uint8_t* original, RemapChunk& chunk);

// Notes the former pixel bytes of a chunk's runs (chunk.Original) in `log`. The record headers
// between them are written back as they were read, so they need no note.
Status NoteChunk(FileStream& library, const MappingTable& table, const RemapChunk& chunk,
                 ChangeLog& log);

// Writes a chunk's runs back; on a failure `failedImage` is the image the unwritten run begins in.
Status WriteChunk(FileStream& library, const RemapChunk& chunk, int64_t& failedImage);

}  // namespace vorl
