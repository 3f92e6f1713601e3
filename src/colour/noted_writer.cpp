#include "colour/noted_writer.h"

#include <algorithm>
#include <system_error>

namespace vorl {

namespace {

// Chunks read ahead of the writing half beyond two batches, and originals beyond one: the reading
// half fills the next batch while one batch waits for its flush and writes.
constexpr size_t kSpareChunks = 2;

}  // namespace

NotedWriter::NotedWriter(FileStream& library, const MappingTable& table, ChangeLog& log,
                         size_t chunksPerFlush, int64_t chunkBytes)
    : FLibrary(library),
      FTable(table),
      FLog(log),
      FChunksPerFlush(std::max<size_t>(1, chunksPerFlush)) {
  const size_t chunks = 2 * FChunksPerFlush + kSpareChunks;
  const size_t originals = FChunksPerFlush + kSpareChunks;
  const auto bytes = static_cast<size_t>(chunkBytes);
  FMemory = HugeBuffer((chunks + originals) * bytes);
  uint8_t* next = FMemory.Data();
  for (size_t n = 0; n < chunks; ++n, next += bytes) {
    FChunks.push_back(std::make_unique<RemapChunk>());
    FChunks.back()->Buffer = next;
    FFreeChunks.push_back(FChunks.back().get());
  }
  for (size_t n = 0; n < originals; ++n, next += bytes) FFreeOriginals.push_back(next);
  try {
    FThread = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    // No thread to be had: each chunk is then noted, flushed and written as it is submitted.
  }
}

NotedWriter::~NotedWriter() {
  if (FThread.joinable()) {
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
  if (!FThread.joinable()) {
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
  if (FThread.joinable()) {
    {
      const std::lock_guard<std::mutex> hold(FLock);
      FEnd = true;
    }
    FForWork.notify_one();
    FThread.join();
  } else {
    bool failed = false;
    {
      const std::lock_guard<std::mutex> hold(FLock);
      failed = FFailed;
    }
    if (!failed) {
      int64_t image = 0;
      if (Status written = FlushAndWrite(image); !written) Fail(written, image);
    }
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
  if (!failed) {
    int64_t image = 0;
    if (Status written = FlushAndWrite(image); !written) Fail(written, image);
  }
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
    if (Status written = FlushAndWrite(batchImage); !written) {
      Fail(written, batchImage);
    } else {
      Fail(noted, image);
    }
    return;
  }
  Release(chunk, true, false);  // its original bytes are in the notes now
  FWaiting.push_back(chunk);
  if (FWaiting.size() < FChunksPerFlush) return;
  int64_t image = 0;
  if (Status written = FlushAndWrite(image); !written) Fail(written, image);
}

Status NotedWriter::FlushAndWrite(int64_t& failedImage) {
  if (FWaiting.empty()) return Status::Ok();
  failedImage = FWaiting.front()->Runs.front().Image;
  Status status = FLog.Flush();
  for (size_t n = 0; n < FWaiting.size() && status; ++n) {
    status = WriteChunk(FLibrary, *FWaiting[n], failedImage);
  }
  for (RemapChunk* chunk : FWaiting) Release(chunk, false, true);
  FWaiting.clear();
  return status;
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
