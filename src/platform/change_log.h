#pragma once

#include <cstdint>
#include <span>

#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl {

// What an edit in place tells before it writes, so that the edit can be taken back: the bytes each
// write replaces, and the length of a file before it grows. An edit notes its next writes, calls
// Flush, and writes only when Flush succeeded; a failed note or flush ends the edit with nothing
// of those writes done.
class ChangeLog {
 public:
  virtual ~ChangeLog() = default;

  // `file` is about to grow; its present length is what taking the edit back cuts it to.
  [[nodiscard]] virtual Status Growing(const FileStream& file) = 0;
  // `before` (as the file holds it now, from `offset` on) is about to be overwritten by `after`,
  // of the same length.
  [[nodiscard]] virtual Status Replacing(const FileStream& file, int64_t offset,
                                         std::span<const uint8_t> before,
                                         std::span<const uint8_t> after) = 0;
  // `before` (as the file holds it now, from `offset` on) is about to be overwritten by its own
  // bytes translated through `table`: each byte b becomes table[b]; `after` is that translation
  // (the edit has it already), or empty. A log may keep less than the bytes for it.
  [[nodiscard]] virtual Status Translating(const FileStream& file, int64_t offset,
                                           std::span<const uint8_t> before,
                                           std::span<const uint8_t> after,
                                           std::span<const uint8_t, 256> table) = 0;
  // Makes everything noted so far safe on disk.
  [[nodiscard]] virtual Status Flush() = 0;
  // The same in two steps, for an edit that goes on noting while the disk works: WriteNoted puts
  // what was noted so far into the log's file, not yet safe; SyncWritten then makes what
  // WriteNoted put there safe on disk. SyncWritten may run on another thread while further
  // changes are noted, never while WriteNoted runs. A log that cannot tell the two steps apart
  // does all of Flush in WriteNoted.
  [[nodiscard]] virtual Status WriteNoted() { return Flush(); }
  [[nodiscard]] virtual Status SyncWritten() { return Status::Ok(); }
};

}  // namespace vorl
