#pragma once

// The writing half of a rewrite recorded in a change log: notes each translated chunk, puts the
// notes of a batch of chunks into the log's file, has them made safe on disk and only then writes
// the batch's chunks back. It runs on a thread of its own and the disk's flushes on a third (both
// inline where no thread can be started), so that reading and translating the next chunks, and
// noting them, go on while the disk makes a batch's notes safe. Every read of the rewrite is made
// by the caller, every write here and every flush on the flushing thread: one thread for each
// kind of operation.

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
  // Notes, flushes and writes what was submitted, and ends the threads. The first failure of the
  // writing half, if any, with `failedImage` the image the unwritten part begins in.
  Status Finish(int64_t& failedImage);

 private:
  void Work();
  void Process(RemapChunk* chunk);
  // Puts the notes of the noted chunks into the log's file and has the flushing thread make them
  // safe; the batch flushed before is written first.
  Status StartBatch(int64_t& failedImage);
  // Waits for the batch being flushed and writes its chunks.
  Status WriteFlushed(int64_t& failedImage);
  // Writes every noted chunk: their notes flushed, then the chunks.
  Status WriteAll(int64_t& failedImage);
  void Flushing();
  void StopFlusher();
  void Fail(const Status& failure, int64_t image);
  void Release(RemapChunk* chunk, bool original, bool buffer);

  FileStream& FLibrary;
  const MappingTable& FTable;
  ChangeLog& FLog;
  const size_t FChunksPerFlush;

  std::vector<std::unique_ptr<RemapChunk>> FChunks;
  HugeBuffer FMemory;  // every chunk's buffer and every original

  std::mutex FLock;
  std::condition_variable FForTake;   // a chunk or an original came free, or a failure
  std::condition_variable FForWork;   // a chunk was submitted, or the end
  std::condition_variable FForFlush;  // a flush is asked for, or the flushing thread stops
  std::condition_variable FFlushed;   // the flush asked for is done
  std::vector<RemapChunk*> FFreeChunks;
  std::vector<uint8_t*> FFreeOriginals;
  std::deque<RemapChunk*> FSubmitted;
  bool FEnd = false;
  bool FFailed = false;
  Status FFailure;
  int64_t FFailedImage = 0;
  bool FFlushAsked = false;  // the writing half asked for a flush and has not seen it done
  bool FFlushDone = false;
  bool FStopFlushing = false;
  Status FFlushOutcome;

  // The writing half's own: chunks noted and not yet in the log's file, and the batch whose notes
  // are being flushed.
  std::vector<RemapChunk*> FNoted;
  std::vector<RemapChunk*> FFlushing;
  std::thread FWorker;
  std::thread FFlusher;
};

}  // namespace vorl
