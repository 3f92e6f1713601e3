#include "builder/paired_output.h"

#include <algorithm>
#include <cstring>

namespace vorl {

void PairedOutput::Block::Grow(size_t needed) {
  // Geometric growth; only a record larger than the block makes it grow past its first size.
  const size_t capacity = std::max(needed, Capacity * 2);
  auto data = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  if (Size > 0) std::memcpy(data.get(), Data.get(), Size);
  Data = std::move(data);
  Capacity = capacity;
}

PairedOutput::PairedOutput(FileStream& library, FileStream& index, size_t libraryBlockBytes,
                           size_t indexBlockBytes)
    : FLibraryFile(library), FIndexFile(index) {
  FLibraryCommitted = std::max<int64_t>(0, library.Size());
  FIndexCommitted = std::max<int64_t>(0, index.Size());
  if (libraryBlockBytes > 0) FLibrary.Grow(libraryBlockBytes);
  if (indexBlockBytes > 0) FIndex.Grow(indexBlockBytes);
}

Status PairedOutput::Commit() {
  Status status;
  if (FLibrary.Size > 0) {
    status = FLibraryFile.WriteAt(FLibraryCommitted, FLibrary.Data.get(),
                                  static_cast<int64_t>(FLibrary.Size));
  }
  if (status && FIndex.Size > 0) {
    status =
        FIndexFile.WriteAt(FIndexCommitted, FIndex.Data.get(), static_cast<int64_t>(FIndex.Size));
  }
  if (status) {
    // The new files are flushed before they are put in place; writing them out as they grow
    // keeps that flush short.
    FLibraryFile.StartWriteback(FLibraryCommitted, static_cast<int64_t>(FLibrary.Size));
    FIndexFile.StartWriteback(FIndexCommitted, static_cast<int64_t>(FIndex.Size));
    FLibraryCommitted += static_cast<int64_t>(FLibrary.Size);
    FIndexCommitted += static_cast<int64_t>(FIndex.Size);
  } else {
    // Best effort: the write failure is what the user needs to hear about.
    (void)FLibraryFile.Truncate(FLibraryCommitted);
    (void)FIndexFile.Truncate(FIndexCommitted);
  }
  FLibrary.Size = 0;
  FIndex.Size = 0;
  return status;
}

}  // namespace vorl
