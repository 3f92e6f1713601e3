#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "colour/colour_mapping.h"
#include "platform/change_log.h"
#include "platform/file_stream.h"
#include "platform/progress.h"
#include "platform/status.h"

namespace vorl {

// A range of image numbers, both ends included; empty when End < Start.
struct ImageRange {
  int32_t Start = 0;
  int32_t End = -1;
};

inline constexpr const char* kRangeNotNumericText = "Range must be numeric!";
inline constexpr const char* kRangeNotValidText = "Range must be valid!";

// Checks the range typed for a rewrite. Either text not a whole number: Refused with "Range must
// be numeric!". The end beyond `lastImage` (the library's last image number), or else the start
// below 0: Refused with "Range must be valid!". A start after the end passes (the rewrite then does
// nothing). `range` is set only when the check passes.
[[nodiscard]] Status CheckRemapRange(std::string_view startText, std::string_view endText,
                                     int32_t lastImage, ImageRange& range);

// Pixels are read and written in chunks of this size by default: large enough that system calls
// cost little against copying the bytes, small enough to stay in the CPU's caches between read and
// write. Tests pass smaller chunks to reach chunk boundaries with small images.
inline constexpr int64_t kRemapChunkBytes = int64_t{1} << 20;

// How a rewrite ended: Outcome is Ok or the failure, whose message names the file and says which
// images are rewritten. ImagesDone counts the images of the range that are completely rewritten,
// from its start.
struct RemapResult {
  Status Outcome;
  int32_t ImagesDone = 0;
};

// Rewrites the pixel bytes of images start..end of a library in place through a mapping: every
// pixel byte whose value a pair names becomes that pair's To (first pair wins, no chaining). Only
// pixel bytes change: the file header and every record header keep their bytes, whatever values
// they hold, and no record changes its length, so an index file stays valid.
//
// `offsets` are the record offsets of the library's index (slot k + 1 holds image k, slot 0 is
// unused, 0 means no record), as LibraryIndex::Offsets holds them, of any length. Image k's pixels
// run from its record offset plus the record header (8 bytes in type 1, 12 in type 2) to the next
// record's offset, or for the library's last record to the end of the file; records of width or
// height 0 have none. Every image of the range must be in `offsets`, else Refused with "Range must
// be valid!" before anything is opened.
//
// The file is read in chunks of chunkBytes, translated through a 256-entry table and written back
// only where a value changed. An empty mapping (or one that changes no value) reads and writes
// nothing. start > end does nothing. progress gets the percentage of the image being rewritten,
// RoundHalfEven(100 * (k − start) / (end − start)) (none when start == end), and Pump() about
// every 30 ms.
//
// A failure ends the rewrite where it happened: the images before the failing point are rewritten,
// the rest of the range is not or only in part (a rewrite in place has no copy to roll back to).
//
// The front door: opens `libraryPath` for reading and writing without sharing (the caller must not
// hold it open), rewrites and closes it. An open failure is the file stream's "Cannot open file
// <path>. ..." and nothing is written.
[[nodiscard]] RemapResult RemapLibrary(const std::string& libraryPath, int libraryType,
                                       std::span<const int64_t> offsets, int32_t start, int32_t end,
                                       const ColourMapping& mapping, Progress* progress = nullptr,
                                       int64_t chunkBytes = kRemapChunkBytes);

// The same on a library stream the caller has opened for reading and writing. With a change log,
// the pixel bytes of the blocks a chunk rewrites are noted (as translated through the mapping's
// table) and flushed before the chunks' writes, 16 chunks at a time, in the same pass: no more
// than the blocks written. The noting and writing run on a second thread and the flushes on a
// third, while this one reads and translates the next chunks.
[[nodiscard]] RemapResult RemapLibrary(FileStream& library, int libraryType,
                                       std::span<const int64_t> offsets, int32_t start, int32_t end,
                                       const ColourMapping& mapping, Progress* progress = nullptr,
                                       ChangeLog* log = nullptr,
                                       int64_t chunkBytes = kRemapChunkBytes);

// The failure of a rewrite recorded in the undo journal, once the journal put back every image it
// had rewritten: how far the rewrite got no longer holds, so that part of the message gives way to
// what does.
[[nodiscard]] Status RolledBackRemapFailure(const Status& failure);

}  // namespace vorl
