#include "colour/noted_writer.h"

#include <algorithm>
#include <system_error>

namespace vorl {

namespace {

// Chunks the reading half may hold beyond the two batches the writing half holds (one being
// noted, one being flushed), and originals: enough to read on while a batch is written.
constexpr size_t kSpareChunks = 8;
constexpr size_t kOriginals = kSpareChunks + 2;

}  // namespace

NotedWriter::NotedWriter(FileStream& library, const MappingTable& table, ChangeLog& log,
                         size_t chunksPerFlush, int64_t chunkBytes)
    : FLibrary(library),
      FTable(table),
      FLog(log),
      FChunksPerFlush(std::max<size_t>(1, chunksPerFlush)) {
  const size_t chunks = 2 * FChunksPerFlush + kSpareChunks;
  const auto bytes = static_cast<size_t>(chunkBytes);
  FMemory = HugeBuffer((chunks + kOriginals) * bytes);
  uint8_t* next = FMemory.Data();
  for (size_t n = 0; n < chunks; ++n, next += bytes) {
    FChunks.push_back(std::make_unique<RemapChunk>());
    FChunks.back()->Buffer = next;
    FFreeChunks.push_back(FChunks.back().get());
  }
  for (size_t n = 0; n < kOriginals; ++n, next += bytes) FFreeOriginals.push_back(next);
    // Both threads or neither: without them each chunk is noted, flushed and written as it is
    // submitted. A WebAssembly build without threads has none to start.
#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
  try {
    FFlusher = std::thread([this] { Flushing(); });
    FWorker = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    if (FFlusher.joinable()) StopFlusher();
  }
#endif
}

NotedWriter::~NotedWriter() {
  if (FWorker.joinable()) {
    int64_t image = 0;
    (void)Finish(image);
  }
}

RemapChunk* NotedWriter::Take() {
  std::unique_lock<std::mutex> hold(FLock);
  FForTake.wait(hold,
                [this] { return FFailed || (!FFreeChunks.empty() && !FFreeOriginals.empty()); });
  if (FFailed) return nullptr;
  RemapChunk* chunk = FFreeChunks.back();
  FFreeChunks.pop_back();
  chunk->Original = FFreeOriginals.back();
  FFreeOriginals.pop_back();
  return chunk;
}

void NotedWriter::Give(RemapChunk* chunk) { Release(chunk, true, true); }

void NotedWriter::Submit(RemapChunk* chunk) {
  if (!FWorker.joinable()) {
    Process(chunk);
    return;
  }
  {
    const std::lock_guard<std::mutex> hold(FLock);
    FSubmitted.push_back(chunk);
  }
  FForWork.notify_one();
}

Status NotedWriter::Finish(int64_t& failedImage) {
  if (FWorker.joinable()) {
    {
      const std::lock_guard<std::mutex> hold(FLock);
      FEnd = true;
    }
    FForWork.notify_one();
    FWorker.join();
    StopFlusher();
  } else {
    {
      const std::lock_guard<std::mutex> hold(FLock);
      FEnd = true;
    }
    Work();  // nothing waits to be processed: it writes what was noted
  }
  const std::lock_guard<std::mutex> hold(FLock);
  failedImage = FFailedImage;
  return FFailed ? FFailure : Status::Ok();
}

void NotedWriter::Work() {
  for (;;) {
    RemapChunk* chunk = nullptr;
    {
      std::unique_lock<std::mutex> hold(FLock);
      FForWork.wait(hold, [this] { return FEnd || !FSubmitted.empty(); });
      if (FSubmitted.empty()) break;  // the end, and everything submitted is processed
      chunk = FSubmitted.front();
      FSubmitted.pop_front();
    }
    Process(chunk);
  }
  bool failed = false;
  {
    const std::lock_guard<std::mutex> hold(FLock);
    failed = FFailed;
  }
  if (failed) return;
  int64_t image = 0;
  if (Status written = WriteAll(image); !written) Fail(written, image);
}

void NotedWriter::Process(RemapChunk* chunk) {
  bool failed = false;
  {
    const std::lock_guard<std::mutex> hold(FLock);
    failed = FFailed;
  }
  if (failed) {  // the rewrite stopped at an earlier chunk: this one is not written
    Release(chunk, true, true);
    return;
  }
  const Status noted = NoteChunk(FLibrary, FTable, *chunk, FLog);
  if (!noted) {
    // The chunks noted before it are still flushed and written: the rewrite ends at this one.
    const int64_t image = chunk->Runs.front().Image;
    Release(chunk, true, true);
    int64_t batchImage = 0;
    if (Status written = WriteAll(batchImage); !written) {
      Fail(written, batchImage);
    } else {
      Fail(noted, image);
    }
    return;
  }
  Release(chunk, true, false);  // its original bytes are in the notes now
  FNoted.push_back(chunk);
  if (FNoted.size() < FChunksPerFlush) return;
  int64_t image = 0;
  if (Status started = StartBatch(image); !started) Fail(started, image);
}

Status NotedWriter::StartBatch(int64_t& failedImage) {
  if (Status written = WriteFlushed(failedImage); !written) return written;
  if (FNoted.empty()) return Status::Ok();
  failedImage = FNoted.front()->Runs.front().Image;
  const Status put = FLog.WriteNoted();
  FFlushing.swap(FNoted);
  if (!put) {
    for (RemapChunk* chunk : FFlushing) Release(chunk, false, true);
    FFlushing.clear();
    return put;
  }
  if (!FFlusher.joinable()) {
    FFlushOutcome = FLog.SyncWritten();
    FFlushDone = true;
    return Status::Ok();
  }
  {
    const std::lock_guard<std::mutex> hold(FLock);
    FFlushAsked = true;
    FFlushDone = false;
  }
  FForFlush.notify_one();
  return Status::Ok();
}

Status NotedWriter::WriteFlushed(int64_t& failedImage) {
  if (FFlushing.empty()) return Status::Ok();
  failedImage = FFlushing.front()->Runs.front().Image;
  Status status;
  {
    std::unique_lock<std::mutex> hold(FLock);
    FFlushed.wait(hold, [this] { return FFlushDone; });
    status = FFlushOutcome;
  }
  for (size_t n = 0; n < FFlushing.size() && status; ++n) {
    status = WriteChunk(FLibrary, *FFlushing[n], failedImage);
  }
  for (RemapChunk* chunk : FFlushing) Release(chunk, false, true);
  FFlushing.clear();
  return status;
}

Status NotedWriter::WriteAll(int64_t& failedImage) {
  if (Status started = StartBatch(failedImage); !started) return started;
  return WriteFlushed(failedImage);
}

void NotedWriter::Flushing() {
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(FLock);
      // Stopped only once the writing half is gone, and so has seen its last flush done.
      FForFlush.wait(hold, [this] { return FFlushAsked || FStopFlushing; });
      if (!FFlushAsked) return;
      FFlushAsked = false;
    }
    const Status outcome = FLog.SyncWritten();
    {
      const std::lock_guard<std::mutex> hold(FLock);
      FFlushOutcome = outcome;
      FFlushDone = true;
    }
    FFlushed.notify_one();
  }
}

void NotedWriter::StopFlusher() {
  {
    const std::lock_guard<std::mutex> hold(FLock);
    FStopFlushing = true;
  }
  FForFlush.notify_one();
  FFlusher.join();
}

void NotedWriter::Fail(const Status& failure, int64_t image) {
  {
    const std::lock_guard<std::mutex> hold(FLock);
    if (FFailed) return;
    FFailed = true;
    FFailure = failure;
    FFailedImage = image;
  }
  FForTake.notify_all();
}

void NotedWriter::Release(RemapChunk* chunk, bool original, bool buffer) {
  {
    const std::lock_guard<std::mutex> hold(FLock);
    if (original && chunk->Original != nullptr) {
      FFreeOriginals.push_back(chunk->Original);
      chunk->Original = nullptr;
    }
    if (buffer) FFreeChunks.push_back(chunk);
  }
  FForTake.notify_one();
}

}  // namespace vorl
