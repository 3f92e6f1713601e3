#include "builder/library_merge.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "library/index_path.h"
#include "library/library_format.h"
#include "library/library_index.h"
#include "library/library_walk.h"
#include "platform/integer_text.h"
#include "platform/little_endian.h"
#include "platform/paths.h"
#include "platform/uninitialised_buffer.h"

namespace vorl {

namespace {

constexpr int64_t kCopyBlockBytes = int64_t{1} << 20;
constexpr int64_t kMaxIndexedOffset = std::numeric_limits<uint32_t>::max();

MergeResult Outcome(MergeOutcome outcome, Status failure) {
  MergeResult result;
  result.Outcome = outcome;
  result.Message = failure.Message();
  result.Failure = std::move(failure);
  return result;
}

// Where a walk of the file ends: past the last record, or the header size when there is none.
int64_t WalkEnd(const LibraryIndex& index, const LibraryLayout& layout) {
  if (index.LastIndex < 0) return layout.LibraryHeaderSize;
  const auto slot = static_cast<size_t>(index.LastIndex) + 1;
  return index.Offsets[slot] + layout.RecordHeaderSize +
         static_cast<int64_t>(index.Widths[slot]) * index.Heights[slot];
}

// What a file was before the merge touched it, and how to put it back.
struct Saved {
  FileStream* File = nullptr;
  int64_t Length = 0;
  uint8_t Count[4] = {0, 0, 0, 0};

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
    if (File == nullptr) return;
    (void)File->Truncate(Length);
    (void)File->WriteAt(kImageCountOffset, Count, 4);
  }
};

std::string ImagesText(int64_t count) {
  return std::to_string(count) + (count == 1 ? " image" : " images");
}

Status WriteCount(FileStream& file, int64_t count) {
  uint8_t bytes[4];
  StoreLE<uint32_t>(bytes, static_cast<uint32_t>(count));
  return file.WriteAt(kImageCountOffset, bytes, 4);
}

// A refusal or failure that keeps the index path and the open library's record count.
MergeResult Stopped(MergeOutcome outcome, Status failure, const std::string& indexPath,
                    int64_t totalRecords) {
  MergeResult result = Outcome(outcome, std::move(failure));
  result.IndexPath = indexPath;
  result.TotalRecords = totalRecords;
  return result;
}

// What a merge does, worked out before anything is written.
struct MergePlan {
  LibraryLayout Layout;
  std::string IndexPath;
  LibraryIndex OtherIndex;  // the chosen library's records
  int64_t OpenSize = 0;     // where the appended records start
  int64_t OtherSize = 0;
  int64_t OpenRecords = 0;
  int64_t NewRecords = 0;
  int64_t Total = 0;
  // The new records' offsets: the chosen file's offsets moved from its header to the open file's
  // end.
  int64_t Shift = 0;
  bool HasIndex = false;
};

// Opens the chosen library for reading and checks that it is of the open library's type.
std::optional<MergeResult> OpenOther(FileStream& other, const std::string& otherPath,
                                     int openType) {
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
  return std::nullopt;
}

// The index file beside the open library must be a file of its own: not the open library (a library
// named as an index) and not the chosen library (the open library's index chosen by mistake).
// Either would otherwise fail on the library's own lock, told as another program holding the file.
std::optional<MergeResult> CheckIndexIsItsOwnFile(const std::string& openLibraryPath,
                                                  const FileStream& other) {
  const std::string indexPath = IndexPathOf(openLibraryPath);
  if (Status own = CheckIndexIsNotTheLibrary(openLibraryPath, indexPath); !own) {
    return Outcome(MergeOutcome::Refused, own);
  }
  if (other.IsFileAt(indexPath)) {
    return Outcome(MergeOutcome::Refused,
                   Status(StatusCode::Refused, "The selected file " + other.Path() +
                                                   " is the index file of the open library, not a "
                                                   "library; choose a library (.wil) file."));
  }
  return std::nullopt;
}

// Walks both libraries, refuses what the files cannot take and opens the index file beside the
// open library when there is one. Nothing is written.
std::optional<MergeResult> Plan(FileStream& openLibrary, int openType,
                                const std::string& openLibraryPath, FileStream& other,
                                FileStream& index, MergePlan& plan, Progress* progress) {
  plan.Layout = LayoutOf(openType);
  plan.IndexPath = IndexPathOf(openLibraryPath);
  if (!openLibrary.IsOpen()) {
    return Outcome(
        MergeOutcome::Failed,
        Status(StatusCode::OpenFailed, "The library " + openLibraryPath + " is not open."));
  }
  // Both walks read only record heads.
  if (Status status = WalkLibrary(other, openType, plan.OtherIndex, progress); !status) {
    return Outcome(MergeOutcome::Failed, status);
  }
  LibraryIndex openIndex;
  if (Status status = WalkLibrary(openLibrary, openType, openIndex, progress); !status) {
    return Outcome(MergeOutcome::Failed, status);
  }
  plan.OpenSize = openLibrary.Size();
  plan.OtherSize = other.Size();
  plan.OpenRecords = int64_t{openIndex.LastIndex} + 1;
  plan.NewRecords = int64_t{plan.OtherIndex.LastIndex} + 1;
  plan.Total = plan.OpenRecords + plan.NewRecords;
  plan.Shift = plan.OpenSize - plan.Layout.LibraryHeaderSize;
  auto refuse = [&plan](const std::string& text) {
    return Stopped(MergeOutcome::Refused, Status(StatusCode::Refused, text), plan.IndexPath,
                   plan.OpenRecords);
  };

  if (plan.OpenSize < plan.Layout.LibraryHeaderSize) {
    return refuse("The library " + openLibraryPath +
                  " is shorter than its header; nothing can be appended to it.");
  }
  if (WalkEnd(openIndex, plan.Layout) != plan.OpenSize) {
    return refuse("The library " + openLibraryPath +
                  " ends inside its last image; appended images would not be found where they "
                  "start.");
  }
  if (plan.OtherSize >= plan.Layout.LibraryHeaderSize &&
      WalkEnd(plan.OtherIndex, plan.Layout) != plan.OtherSize) {
    return refuse("The selected library " + other.Path() +
                  " ends inside its last image; it cannot be appended.");
  }
  if (plan.NewRecords == 0) {
    MergeResult nothing =
        Stopped(MergeOutcome::Merged, Status::Ok(), plan.IndexPath, plan.OpenRecords);
    nothing.Message = "The selected library holds no image; nothing was appended.";
    return nothing;
  }
  if (plan.Total > std::numeric_limits<int32_t>::max()) {
    return refuse("The merged library would hold " + std::to_string(plan.Total) +
                  " images, more than its image count can hold.");
  }

  plan.HasIndex = FileExists(plan.IndexPath);
  if (!plan.HasIndex) return std::nullopt;
  if (Status status = index.Open(plan.IndexPath, FileMode::ReadWrite); !status) {
    return Stopped(MergeOutcome::Failed, status, plan.IndexPath, plan.OpenRecords);
  }
  const int64_t expected = plan.Layout.IndexHeaderSize + 4 * plan.OpenRecords;
  if (index.Size() != expected) {
    const int64_t entries = std::max<int64_t>(0, index.Size() - plan.Layout.IndexHeaderSize) / 4;
    return refuse("The index file " + plan.IndexPath + " does not match the library (" +
                  ImagesText(plan.OpenRecords) + ", index entries: " + std::to_string(entries) +
                  "); build a new library to make a matching one.");
  }
  const int64_t lastOffset =
      plan.OtherIndex.Offsets[static_cast<size_t>(plan.NewRecords)] + plan.Shift;
  if (lastOffset > kMaxIndexedOffset) {
    return refuse(
        "The merged library would reach past 4 GiB: the offsets of its last images "
        "cannot be stored in the index file " +
        plan.IndexPath + ".");
  }
  return std::nullopt;
}

// Copies the chosen library's records, exactly as stored, to the end of the open library.
Status CopyRecords(FileStream& openLibrary, FileStream& other, const MergePlan& plan,
                   Progress* progress) {
  const int64_t copyBytes = plan.OtherSize - plan.Layout.LibraryHeaderSize;
  auto block = MakeUninitialisedBuffer<uint8_t>(static_cast<size_t>(kCopyBlockBytes));
  for (int64_t done = 0; done < copyBytes;) {
    const int64_t want = std::min(kCopyBlockBytes, copyBytes - done);
    const int64_t got = other.ReadAt(plan.Layout.LibraryHeaderSize + done, block.get(), want);
    if (got != want) {
      return Status(StatusCode::ReadFailed, "Cannot read file " + other.Path() + ".");
    }
    if (Status status = openLibrary.WriteAt(plan.OpenSize + done, block.get(), want); !status) {
      return status;
    }
    done += want;
    if (progress != nullptr) {
      progress->SetPercent(static_cast<int>(RoundHalfEven(100.0 * done / copyBytes)));
      progress->Pump();
    }
  }
  return Status::Ok();
}

// Appends one 32-bit entry per new record to the index, written in blocks, from offset `at`.
Status AppendIndexEntries(FileStream& index, int64_t at, const MergePlan& plan) {
  std::vector<uint8_t> entries;
  entries.reserve(static_cast<size_t>(std::min<int64_t>(kCopyBlockBytes, 4 * plan.NewRecords)));
  for (int64_t k = 1; k <= plan.NewRecords; ++k) {
    uint8_t entry[4];
    StoreLE<uint32_t>(
        entry, static_cast<uint32_t>(plan.OtherIndex.Offsets[static_cast<size_t>(k)] + plan.Shift));
    entries.insert(entries.end(), entry, entry + 4);
    if (static_cast<int64_t>(entries.size()) >= kCopyBlockBytes || k == plan.NewRecords) {
      const auto size = static_cast<int64_t>(entries.size());
      if (Status status = index.WriteAt(at, entries.data(), size); !status) return status;
      at += size;
      entries.clear();
    }
  }
  return Status::Ok();
}

// Writes the planned merge; on any failure both files are put back as they were.
MergeResult Write(FileStream& openLibrary, FileStream& other, FileStream& index,
                  const MergePlan& plan, Progress* progress, ChangeLog* log) {
  Saved savedLibrary;
  Saved savedIndex;
  if (Status status = savedLibrary.Take(openLibrary); !status) {
    return Outcome(MergeOutcome::Failed, status);
  }
  if (plan.HasIndex) {
    if (Status status = savedIndex.Take(index); !status) {
      return Outcome(MergeOutcome::Failed, status);
    }
  }
  auto fail = [&](Status failure) {
    savedLibrary.Restore();
    savedIndex.Restore();
    return Stopped(MergeOutcome::Failed, std::move(failure), plan.IndexPath, plan.OpenRecords);
  };

  if (log != nullptr) {
    // Both files' former lengths and count bytes, safe on disk before either changes.
    uint8_t count[4];
    StoreLE<uint32_t>(count, static_cast<uint32_t>(plan.Total));
    Status noted = log->Growing(openLibrary);
    if (noted) noted = log->Replacing(openLibrary, kImageCountOffset, savedLibrary.Count, count);
    if (noted && plan.HasIndex) noted = log->Growing(index);
    if (noted && plan.HasIndex) {
      noted = log->Replacing(index, kImageCountOffset, savedIndex.Count, count);
    }
    if (noted) noted = log->Flush();
    if (!noted) return fail(noted);
  }

  if (Status status = CopyRecords(openLibrary, other, plan, progress); !status) {
    return fail(status);
  }
  if (Status status = WriteCount(openLibrary, plan.Total); !status) return fail(status);
  if (plan.HasIndex) {
    if (Status status = AppendIndexEntries(index, savedIndex.Length, plan); !status) {
      return fail(status);
    }
    if (Status status = WriteCount(index, plan.Total); !status) return fail(status);
    if (Status status = index.Close(); !status) {
      // The index is closed now; put it back through a fresh handle.
      FileStream reopened;
      savedIndex.File = reopened.Open(plan.IndexPath, FileMode::ReadWrite) ? &reopened : nullptr;
      return fail(status);
    }
  }

  MergeResult result;
  result.Outcome = MergeOutcome::Merged;
  result.IndexPath = plan.IndexPath;
  result.RecordsAppended = plan.NewRecords;
  result.TotalRecords = plan.Total;
  result.IndexUpdated = plan.HasIndex;
  result.Message =
      "Appended " + ImagesText(plan.NewRecords) + "; the library now holds " +
      ImagesText(plan.Total) +
      (plan.HasIndex ? " and its index file was updated." : " (no index file beside it).");
  return result;
}

}  // namespace

MergeResult CheckMergeSource(const std::string& openLibraryPath, const std::string& otherPath,
                             int openType) {
  FileStream other;
  if (std::optional<MergeResult> stopped = OpenOther(other, otherPath, openType)) return *stopped;
  if (std::optional<MergeResult> stopped = CheckIndexIsItsOwnFile(openLibraryPath, other)) {
    return *stopped;
  }
  return Outcome(MergeOutcome::Merged, Status::Ok());
}

MergeResult MergeLibrary(FileStream& openLibrary, int openType, const std::string& openLibraryPath,
                         const std::string& otherPath, Progress* progress, ChangeLog* log) {
  if (openLibrary.IsFileAt(otherPath)) {
    // Its own lock would refuse it as a file that cannot be opened; say what it is instead.
    return Outcome(MergeOutcome::Refused, Status(StatusCode::Refused, kMergeIntoItselfText));
  }
  FileStream other;
  if (std::optional<MergeResult> stopped = OpenOther(other, otherPath, openType)) {
    return *stopped;
  }
  if (std::optional<MergeResult> stopped = CheckIndexIsItsOwnFile(openLibraryPath, other)) {
    return *stopped;
  }
  FileStream index;
  MergePlan plan;
  if (std::optional<MergeResult> stopped =
          Plan(openLibrary, openType, openLibraryPath, other, index, plan, progress)) {
    return *stopped;
  }
  return Write(openLibrary, other, index, plan, progress, log);
}

}  // namespace vorl
