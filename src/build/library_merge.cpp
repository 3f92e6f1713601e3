/*
 * Appends the records of a second library file to the end of a library that is already open, and
 * extends the index file beside it when there is one. It first walks both files and refuses
 * whatever would not join up, so each refusal comes before the first write. Next it saves the old
 * lengths and count bytes, notes them in the change log if one was given, copies the records in
 * blocks and then writes the new counts. A failure from that point on puts the saved state back.
 * Offsets, Widths and Heights in the scanned indexes are read from slot 1, so record n (from 0) is
 * in slot n + 1.
 */
#include "build/library_merge.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "library/index_path.h"
#include "library/library_format.h"
#include "library/library_index.h"
#include "library/library_walk.h"
#include "platform/integer_text.h"
#include "platform/paths.h"

namespace vorl {

namespace {

// Serves both copies: records are moved in pieces of 1 MiB, and index entries are gathered to the
// same size before they are written.
constexpr int64_t kCopyBlockBytes = int64_t{1} << 20;
// The largest offset an index entry (32 bits) can hold, 4294967295.
constexpr int64_t kMaxIndexedOffset = std::numeric_limits<uint32_t>::max();

// Makes a result that did not succeed. The message is taken from the failure before the failure is
// moved away; the other fields keep their defaults, so callers fill in the path and the count
// themselves.
MergeResult Outcome(MergeOutcome outcome, Status failure) {
  MergeResult result;
  result.Outcome = outcome;
  result.Message = failure.Message();
  result.Failure = std::move(failure);
  return result;
}

// Where a walk of the file ends: past the last record, or the header size when there is none.
int64_t WalkEnd(const LibraryIndex& index, const LibraryLayout& layout) {
  // With LastIndex at -1 there is no slot to read. Otherwise the end is the last offset plus one
  // record header and one byte per pixel: a 10 x 4 image ends 40 bytes after its header.
  if (index.LastIndex < 0) return layout.LibraryHeaderSize;
  const auto slot = static_cast<size_t>(index.LastIndex) + 1;
  return index.Offsets[slot] + layout.RecordHeaderSize +
         static_cast<int64_t>(index.Widths[slot]) * index.Heights[slot];
}

// What a file was before the merge touched it, and how to put it back.
struct Saved {
  // Not owned; null means there is nothing to put back. The stream must still be alive and open
  // when Restore runs.
  FileStream* File = nullptr;
  int64_t Length = 0;
  uint8_t Count[4] = {0, 0, 0, 0};

  // Must run before the first write, since it reads the length and the count bytes as they are
  // now. File is set even when the read fails.
  Status Take(FileStream& file) {
    File = &file;
    Length = file.Size();
    if (Length < 0 || file.ReadAt(kImageCountOffset, Count, 4) != 4) {
      return Status(StatusCode::ReadFailed, "Cannot read file " + file.Path() + ".");
    }
    return Status::Ok();
  }

  // Best effort: the failure that made this necessary is what the user is told.
  void Restore() const {
    // Lets the shared failure path call this for an index that does not exist. Cutting the file
    // back removes the appended bytes; the count is in the header, which the cut leaves alone, so
    // it needs its own write.
    if (File == nullptr) return;
    (void)File->Truncate(Length);
    (void)File->WriteAt(kImageCountOffset, Count, 4);
  }
};

std::string ImagesText(int64_t count) {
  return std::to_string(count) + (count == 1 ? " image" : " images");
}

// The library and the index keep their image count at the same header offset, so one function
// serves both.
Status WriteCount(FileStream& file, int64_t count) {
  uint8_t bytes[4];
  WriteU32(bytes, static_cast<uint32_t>(count));
  return file.WriteAt(kImageCountOffset, bytes, 4);
}

}  // namespace

// The caller keeps ownership of openLibrary, which stays open on every return. The other file is
// opened for reading only and closes when the function ends. progress and log may both be null.
MergeResult MergeLibrary(FileStream& openLibrary, int openType, const std::string& openLibraryPath,
                         const std::string& otherPath, Progress* progress, ChangeLog* log) {
  FileStream other;
  if (otherPath.empty() || !other.Open(otherPath, FileMode::Read)) {
    return Outcome(MergeOutcome::CannotOpen,
                   Status(StatusCode::OpenFailed, kCannotOpenSelectedText));
  }
  uint8_t mark = 0;  // an empty file reads as type 1, as when a library is opened
  const int64_t markRead = other.ReadAt(0, &mark, 1);
  if (markRead < 0) {  // not a type to compare: the file could not be read
    return Outcome(MergeOutcome::Failed,
                   Status(StatusCode::ReadFailed, "Cannot read file " + otherPath + "."));
  }
  if (markRead != 1) mark = 0;
  const int otherType = LibraryTypeFromMark(mark);
  if (otherType != openType) {
    return Outcome(
        MergeOutcome::TypeMismatch,
        Status(StatusCode::Refused, "The selected library is of type " + std::to_string(otherType) +
                                        "; only a library of the same type (" +
                                        std::to_string(openType) + ") can be appended."));
  }
  const LibraryLayout layout = LayoutOf(openType);
  if (!openLibrary.IsOpen()) {
    return Outcome(
        MergeOutcome::Failed,
        Status(StatusCode::OpenFailed, "The library " + openLibraryPath + " is not open."));
  }

  // Both walks read only record heads.
  LibraryIndex otherIndex;
  if (Status status = ScanLibrary(other, otherType, otherIndex, progress); !status) {
    return Outcome(MergeOutcome::Failed, status);
  }
  LibraryIndex openIndex;
  if (Status status = ScanLibrary(openLibrary, openType, openIndex, progress); !status) {
    return Outcome(MergeOutcome::Failed, status);
  }
  const int64_t openSize = openLibrary.Size();
  const int64_t otherSize = other.Size();
  const int64_t openRecords = int64_t{openIndex.LastIndex} + 1;
  const int64_t newRecords = int64_t{otherIndex.LastIndex} + 1;

  MergeResult result;
  result.IndexPath = IndexPathOf(openLibraryPath);
  result.TotalRecords = openRecords;
  auto refuse = [&result](const std::string& text) {
    MergeResult refused = Outcome(MergeOutcome::Refused, Status(StatusCode::Refused, text));
    refused.IndexPath = result.IndexPath;
    refused.TotalRecords = result.TotalRecords;
    return refused;
  };

  // Tested before the walk's end, so that a file without a whole header gets its own message, and
  // so that shift below cannot be negative.
  if (openSize < layout.LibraryHeaderSize) {
    return refuse("The library " + openLibraryPath +
                  " is shorter than its header; nothing can be appended to it.");
  }
  // A later walk finds each record from the size of the one before. If the last image claimed 100
  // bytes and only 60 were there, the walk would step 40 bytes into the appended records.
  if (WalkEnd(openIndex, layout) != openSize) {
    return refuse("The library " + openLibraryPath +
                  " ends inside its last image; appended images would not be found where they "
                  "start.");
  }
  // The copy takes everything after the header, so stray or missing bytes at the end would be
  // carried over. A file shorter than its header skips this test; with no record found it ends in
  // the case below.
  if (otherSize >= layout.LibraryHeaderSize && WalkEnd(otherIndex, layout) != otherSize) {
    return refuse("The selected library " + otherPath +
                  " ends inside its last image; it cannot be appended.");
  }
  // Counts as success, though neither file has been written. It also means that copyBytes is above
  // zero in the copy loop, which divides by it.
  if (newRecords == 0) {
    result.Outcome = MergeOutcome::Merged;
    result.Message = "The selected library holds no image; nothing was appended.";
    return result;
  }
  const int64_t total = openRecords + newRecords;
  if (total > std::numeric_limits<int32_t>::max()) {
    return refuse("The merged library would hold " + std::to_string(total) +
                  " images, more than its image count can hold.");
  }

  // The new records' offsets: the chosen file's offsets moved from its header to the open file's
  // end.
  const int64_t shift = openSize - layout.LibraryHeaderSize;
  // Shift example: a record 100 bytes past the header in the chosen file lands 100 bytes past
  // openSize, because shift swaps the one starting point for the other.
  FileStream index;
  const bool hasIndex = FileExists(result.IndexPath);
  if (hasIndex) {
    // Opened for writing before anything changes, so an index that cannot be updated stops the
    // merge with the library untouched.
    if (Status status = index.Open(result.IndexPath, FileMode::ReadWrite); !status) {
      MergeResult failed = Outcome(MergeOutcome::Failed, status);
      failed.IndexPath = result.IndexPath;
      failed.TotalRecords = openRecords;
      return failed;
    }
    const int64_t expected = layout.IndexHeaderSize + 4 * openRecords;
    // New entries go at the end of the index, so entry and record numbers agree only if it has
    // exactly one entry per record now. For 10 records that is 40 bytes after the header; 44 bytes
    // would be refused and reported as 11 entries.
    if (index.Size() != expected) {
      const int64_t entries = std::max<int64_t>(0, index.Size() - layout.IndexHeaderSize) / 4;
      return refuse("The index file " + result.IndexPath + " does not match the library (" +
                    ImagesText(openRecords) + ", index entries: " + std::to_string(entries) +
                    "); build a new library to make a matching one.");
    }
    // Offsets rise through the file, so testing the last one covers them all. Only where a record
    // starts matters; its pixels may run past the limit.
    const int64_t lastOffset = otherIndex.Offsets[static_cast<size_t>(newRecords)] + shift;
    if (lastOffset > kMaxIndexedOffset) {
      return refuse(
          "The merged library would reach past 4 GiB: the offsets of its last images "
          "cannot be stored in the index file " +
          result.IndexPath + ".");
    }
  }

  Saved savedLibrary;
  Saved savedIndex;
  if (Status status = savedLibrary.Take(openLibrary); !status) {
    return Outcome(MergeOutcome::Failed, status);
  }
  if (hasIndex) {
    if (Status status = savedIndex.Take(index); !status) {
      return Outcome(MergeOutcome::Failed, status);
    }
  }

  // The way out for every failure once both states are saved. It reports the old record count, as
  // the files are being put back to it.
  auto fail = [&](Status failure) {
    savedLibrary.Restore();
    savedIndex.Restore();
    MergeResult failed = Outcome(MergeOutcome::Failed, std::move(failure));
    failed.IndexPath = result.IndexPath;
    failed.TotalRecords = openRecords;
    return failed;
  };

  // The notes must reach the disk before the first write, or there would be no record of the old
  // state to go back to. The first note that fails skips the rest and ends the merge.
  if (log != nullptr) {
    // Both files' former lengths and count bytes, safe on disk before either changes.
    uint8_t count[4];
    WriteU32(count, static_cast<uint32_t>(total));
    Status noted = log->Growing(openLibrary);
    if (noted) noted = log->Replacing(openLibrary, kImageCountOffset, savedLibrary.Count, count);
    if (noted && hasIndex) noted = log->Growing(index);
    if (noted && hasIndex)
      noted = log->Replacing(index, kImageCountOffset, savedIndex.Count, count);
    if (noted) noted = log->Flush();
    if (!noted) return fail(noted);
  }

  // The records, exactly as stored.
  const int64_t copyBytes = otherSize - layout.LibraryHeaderSize;
  auto block = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(kCopyBlockBytes));
  for (int64_t done = 0; done < copyBytes;) {
    const int64_t want = std::min(kCopyBlockBytes, copyBytes - done);
    const int64_t got = other.ReadAt(layout.LibraryHeaderSize + done, block.get(), want);
    // The size was measured earlier, so a short read is a failure here and not the normal end of
    // the file.
    if (got != want) {
      return fail(Status(StatusCode::ReadFailed, "Cannot read file " + otherPath + "."));
    }
    if (Status status = openLibrary.WriteAt(openSize + done, block.get(), want); !status) {
      return fail(status);
    }
    done += want;
    if (progress != nullptr) {
      progress->SetPercent(static_cast<int>(RoundHalfEven(100.0 * done / copyBytes)));
      progress->Pump();
    }
  }
  // Written after the records, so the header never counts images that have not been copied yet.
  if (Status status = WriteCount(openLibrary, total); !status) return fail(status);

  if (hasIndex) {
    // One 32-bit entry per new record, written in blocks.
    std::vector<uint8_t> entries;
    entries.reserve(static_cast<size_t>(std::min<int64_t>(kCopyBlockBytes, 4 * newRecords)));
    int64_t at = savedIndex.Length;
    for (int64_t k = 1; k <= newRecords; ++k) {
      uint8_t entry[4];
      WriteU32(entry, static_cast<uint32_t>(otherIndex.Offsets[static_cast<size_t>(k)] + shift));
      entries.insert(entries.end(), entry, entry + 4);
      // Writes when a block is full or the last entry is in. 300000 new records make one write of
      // 262144 entries and one of 37856.
      if (static_cast<int64_t>(entries.size()) >= kCopyBlockBytes || k == newRecords) {
        const auto size = static_cast<int64_t>(entries.size());
        if (Status status = index.WriteAt(at, entries.data(), size); !status) return fail(status);
        at += size;
        entries.clear();
      }
    }
    if (Status status = WriteCount(index, total); !status) return fail(status);
    // Closed here and not left to the destructor, so that a failure can still be reported and
    // undone.
    if (Status status = index.Close(); !status) {
      // The index is closed now; put it back through a fresh handle.
      FileStream reopened;
      // If the file cannot be opened again, the null pointer makes Restore skip the index and put
      // back only the library. reopened lives until fail has returned.
      savedIndex.File = reopened.Open(result.IndexPath, FileMode::ReadWrite) ? &reopened : nullptr;
      return fail(status);
    }
  }

  result.Outcome = MergeOutcome::Merged;
  result.RecordsAppended = newRecords;
  result.TotalRecords = total;
  result.IndexUpdated = hasIndex;
  result.Message = "Appended " + ImagesText(newRecords) + "; the library now holds " +
                   ImagesText(total) +
                   (hasIndex ? " and its index file was updated." : " (no index file beside it).");
  return result;
}

}  // namespace vorl
