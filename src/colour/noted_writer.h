#pragma once

// The writing half of a rewrite recorded in a change log: notes each translated chunk, flushes
// the notes of a batch of chunks to disk and only then writes the batch's chunks back. It runs on
// a thread of its own (inline where no thread can be started), so that reading and translating
// the next chunks goes on while it hashes, waits for the disk's flush and writes. Every write and
// flush of the rewrite is made here and every read by the caller, one thread each.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "colour/colour_mapping.h"
#include "colour/remap_chunk.h"
#include "platform/change_log.h"
#include "platform/file_stream.h"
#include "platform/huge_buffer.h"
#include "platform/status.h"

namespace vorl {

class NotedWriter {
 public:
  // chunksPerFlush: the chunks whose notes one flush covers. Enough chunks are kept for the caller
  // to fill the next batch while one waits for its flush and writes.
  NotedWriter(FileStream& library, const MappingTable& table, ChangeLog& log, size_t chunksPerFlush,
              int64_t chunkBytes);
  ~NotedWriter();
  NotedWriter(const NotedWriter&) = delete;
  NotedWriter& operator=(const NotedWriter&) = delete;

  // A free chunk with room for the file's bytes in chunk->Original; waits for one. Null once
  // the writing half has failed: the rewrite stops there.
  RemapChunk* Take();
  // Gives back a chunk from Take that has nothing to write.
  void Give(RemapChunk* chunk);
  // A chunk translated (its runs found, at least one), in file order.
  void Submit(RemapChunk* chunk);
  // Notes, flushes and writes what was submitted, and ends the thread. The first failure of the
  // writing half, if any, with `failedImage` the image the unwritten part begins in.
  Status Finish(int64_t& failedImage);

 private:
  void Work();
  void Process(RemapChunk* chunk);
  Status FlushAndWrite(int64_t& failedImage);
  void Fail(const Status& failure, int64_t image);
  void Release(RemapChunk* chunk, bool original, bool buffer);

  FileStream& FLibrary;
  const MappingTable& FTable;
  ChangeLog& FLog;
  const size_t FChunksPerFlush;

  std::vector<std::unique_ptr<RemapChunk>> FChunks;
  HugeBuffer FMemory;  // every chunk's buffer and every original

  std::mutex FLock;
  std::condition_variable FForTake;  // a chunk or an original came free, or a failure
  std::condition_variable FForWork;  // a chunk was submitted, or the end
  std::vector<RemapChunk*> FFreeChunks;
  std::vector<uint8_t*> FFreeOriginals;
  std::deque<RemapChunk*> FSubmitted;
  bool FEnd = false;
  bool FFailed = false;
  Status FFailure;
  int64_t FFailedImage = 0;

  std::vector<RemapChunk*> FWaiting;  // noted, not yet flushed and written (the writing half's)
  std::thread FThread;
};

}  // namespace vorl
