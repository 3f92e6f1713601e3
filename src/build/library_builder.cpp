#include "build/library_builder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "build/paired_output.h"
#include "build/tree_file_reader.h"
#include "exchange/file_naming.h"
#include "exchange/placement_file.h"
#include "library/library_format.h"
#include "library/library_writer.h"
#include "platform/bmp_codec.h"
#include "platform/file_stream.h"
#include "platform/integer_text.h"
#include "platform/paths.h"

namespace vorl {

namespace {

// Output is written in blocks of about this size, each ending at a record boundary.
constexpr size_t kBlockBytes = size_t{1} << 20;
// The largest offset an index entry (32 bits) can hold.
constexpr int64_t kMaxIndexedOffset = std::numeric_limits<uint32_t>::max();
constexpr int kMaxRecordSide = std::numeric_limits<uint16_t>::max();
// A bitmap file larger than this is not one we take (as when a single bitmap is loaded).
constexpr int64_t kMaxBitmapFileBytes = int64_t{1} << 30;

BuildResult Fail(Status failure) {
  BuildResult result;
  result.Outcome = BuildOutcome::Failed;
  result.Message = failure.Message();
  result.Failure = std::move(failure);
  return result;
}

// The same file for an existing path (device and inode, so links and other spellings count);
// otherwise the same normalised absolute path.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat infoA {};
  struct stat infoB {};
  const bool existsA = ::stat(a.c_str(), &infoA) == 0;
  const bool existsB = ::stat(b.c_str(), &infoB) == 0;
  if (existsA || existsB) {
    return existsA && existsB && infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
  }
  std::error_code error;
  auto normalise = [&error](const std::string& path) {
    std::filesystem::path full = std::filesystem::weakly_canonical(path, error);
    if (error) full = std::filesystem::absolute(path, error).lexically_normal();
    return full;
  };
  return normalise(a) == normalise(b);
}

Status CheckDistinctPaths(const BuildRequest& request) {
  struct Pair {
    const std::string& NewPath;
    const char* NewName;
    const std::string& Other;
    const char* OtherName;
  };
  const Pair pairs[] = {
      {request.NewLibraryPath, "new library file", request.SourceLibraryPath,
       "source library file"},
      {request.NewLibraryPath, "new library file", request.SourceIndexPath, "source index file"},
      {request.NewIndexPath, "new index file", request.SourceLibraryPath, "source library file"},
      {request.NewIndexPath, "new index file", request.SourceIndexPath, "source index file"},
      {request.NewIndexPath, "new index file", request.NewLibraryPath, "new library file"},
  };
  for (const Pair& pair : pairs) {
    if (SameFile(pair.NewPath, pair.Other)) {
      return Status(StatusCode::Refused, std::string("The ") + pair.NewName + " " + pair.NewPath +
                                             " is the same file as the " + pair.OtherName +
                                             "; choose another path.");
    }
  }
  return Status::Ok();
}

// Reads the headers of both source files (index first), each opened for reading only while it is
// read.
Status ReadSourceHeaders(const BuildRequest& request, const LibraryLayout& layout,
                         std::vector<uint8_t>& libraryHeader, std::vector<uint8_t>& indexHeader) {
  FileStream sourceIndex;
  Status status = sourceIndex.Open(request.SourceIndexPath, FileMode::Read);
  if (!status) return status;
  FileStream sourceLibrary;
  status = sourceLibrary.Open(request.SourceLibraryPath, FileMode::Read);
  if (!status) return status;
  status = ReadHeaderBytes(sourceIndex, layout.IndexHeaderSize, indexHeader);
  if (!status) return status;
  return ReadHeaderBytes(sourceLibrary, layout.LibraryHeaderSize, libraryHeader);
}

// Appends the record of a decoded picture and its index entry. Rows go bottom row first, W bytes
// each; per row, or as one piece in fast mode (the same bytes either way).
void AppendRecord(PairedOutput& out, const LibraryLayout& layout, const Bitmap8& picture, int16_t x,
                  int16_t y, bool fastMode) {
  const int64_t offset = out.LibraryEnd();
  uint8_t entry[4];
  WriteU32(entry, static_cast<uint32_t>(offset));
  out.AppendIndex(entry, sizeof entry);

  RecordHead head;
  head.Width = static_cast<uint16_t>(picture.Width());
  head.Height = static_cast<uint16_t>(picture.Height());
  head.PlacementX = x;
  head.PlacementY = y;
  uint8_t* at = out.ExtendLibrary(static_cast<size_t>(layout.RecordHeaderSize));
  EncodeRecordHead(head, at);
  std::memset(at + kRecordHeadBytes, 0,
              static_cast<size_t>(layout.RecordHeaderSize) - kRecordHeadBytes);

  if (picture.Empty()) return;
  const auto rowBytes = static_cast<size_t>(picture.Width());
  if (fastMode) {
    uint8_t* to = out.ExtendLibrary(rowBytes * static_cast<size_t>(picture.Height()));
    for (int row = picture.Height() - 1; row >= 0; --row, to += rowBytes) {
      std::memcpy(to, picture.ScanLine(row), rowBytes);
    }
  } else {
    for (int row = picture.Height() - 1; row >= 0; --row) {
      out.AppendLibrary(picture.ScanLine(row), rowBytes);
    }
  }
}

}  // namespace

BuildResult BuildLibrary(const BuildRequest& request, Progress* progress) {
  if (request.LibraryType != 1 && request.LibraryType != 2) {
    return Fail(Status(StatusCode::Refused, "The library type must be 1 or 2, not " +
                                                std::to_string(request.LibraryType) + "."));
  }
  const LibraryLayout layout = LayoutOf(request.LibraryType);

  std::vector<uint8_t> libraryHeader;
  std::vector<uint8_t> indexHeader;
  if (Status status = ReadSourceHeaders(request, layout, libraryHeader, indexHeader); !status) {
    return Fail(status);
  }
  if (Status status = CheckDistinctPaths(request); !status) return Fail(status);

  const int64_t imageCount = int64_t{request.EndImage} + 1;
  if (imageCount < 0) {
    return Fail(Status(StatusCode::Refused,
                       "The end image must be -1 or more: the image count is the end image + 1."));
  }
  if (imageCount > std::numeric_limits<int32_t>::max()) {
    return Fail(Status(StatusCode::TooLarge, "The image count " + std::to_string(imageCount) +
                                                 " does not fit a library."));
  }

  FileStream newLibrary;
  if (Status status = newLibrary.Open(request.NewLibraryPath, FileMode::Create); !status) {
    return Fail(status);
  }
  FileStream newIndex;
  if (Status status = newIndex.Open(request.NewIndexPath, FileMode::Create); !status) {
    BuildResult result = Fail(status);
    result.FilesCreated = true;  // the library file exists, empty
    return result;
  }

  PairedOutput out(newLibrary, newIndex, kBlockBytes, kBlockBytes / 8);
  const auto count = static_cast<uint32_t>(imageCount);
  WriteU32(libraryHeader.data() + kImageCountOffset, count);
  WriteU32(indexHeader.data() + kImageCountOffset, count);
  out.AppendLibrary(libraryHeader.data(), libraryHeader.size());
  out.AppendIndex(indexHeader.data(), indexHeader.size());

  // Every way out from here commits what is held (unless a write has just failed) and closes both
  // files; the result decides what the user is told.
  BuildResult result;
  result.Outcome = BuildOutcome::Complete;
  result.Message = kBuildCompleteText;
  result.FilesCreated = true;
  Status written = out.Commit();  // the headers go out at once, so a stop always leaves them
  Status refusal;

  std::string folder = request.ImageFolder;
  if (folder.empty() || folder.back() != kPathSeparator) folder += kPathSeparator;
  const int64_t first = request.StartImage;
  const int64_t last = request.EndImage;
  ExportFolderCounter folders(last - first + 1);
  TreeFileReader reader;
  std::span<const uint8_t> fileBytes;
  std::string imageFolder;
  std::string placementFolder;
  int currentFolder = -1;
  DecodedBmp decoded;
  for (int64_t n = first; written && n <= last; ++n) {
    folders.Next();
    if (folders.Folder() != currentFolder) {
      currentFolder = folders.Folder();
      imageFolder = folder + std::to_string(currentFolder);
      placementFolder = imageFolder + kPathSeparator + "Placements";
    }
    const std::string name = FormatFileName(static_cast<int32_t>(n));
    const std::string bitmapPath = imageFolder + kPathSeparator + name + ".bmp";

    if (progress != nullptr) {
      if (last != 0) progress->SetPercent(static_cast<int>(RoundHalfEven(100.0 * n / last)));
      progress->Pump();
    }

    if (!reader.Read(imageFolder, name + ".bmp", kMaxBitmapFileBytes,
                     TreeFileReader::Lock::AgainstWriters, fileBytes) ||
        !DecodeBmp(fileBytes.data(), fileBytes.size(), decoded)) {
      result.Outcome = BuildOutcome::ErrorLoading;
      result.Message = kErrorLoadingText + bitmapPath;
      result.BitmapPath = bitmapPath;
      break;
    }
    // 0 is an empty file: a bitmap of no fixed depth, taken as an empty picture.
    if (decoded.BitsPerPixel != 8 && decoded.BitsPerPixel != 0) {
      result.Outcome = BuildOutcome::IncorrectColourDepth;
      result.Message = kIncorrectColourDepthText;
      result.BitmapPath = bitmapPath;
      break;
    }
    const Bitmap8& picture = decoded.Image;
    if (picture.Width() > kMaxRecordSide || picture.Height() > kMaxRecordSide) {
      // The record's 16-bit size fields could not describe its pixels.
      refusal = Status(StatusCode::Refused,
                       "The bitmap " + bitmapPath + " is " + std::to_string(picture.Width()) +
                           " x " + std::to_string(picture.Height()) +
                           " pixels; a library image holds at most 65535 x 65535.");
      break;
    }
    if (out.LibraryEnd() > kMaxIndexedOffset) {
      refusal =
          Status(StatusCode::TooLarge, "The new library file " + request.NewLibraryPath +
                                           " would grow past 4 GiB at image " + std::to_string(n) +
                                           ": its offset cannot be stored in the index file.");
      break;
    }

    // The placement file beside the bitmap (Placements/<name>.txt); 0, 0 when it is missing or
    // does not parse.
    PlacementRead placement;
    if (reader.Read(placementFolder, name + ".txt", kMaxPlacementFileBytes,
                    TreeFileReader::Lock::None, fileBytes)) {
      placement = ParsePlacementText(
          std::string_view(reinterpret_cast<const char*>(fileBytes.data()), fileBytes.size()));
    }
    const int16_t x = placement.Valid() ? placement.X : 0;
    const int16_t y = placement.Valid() ? placement.Y : 0;

    // Blocks end at record boundaries: a record that would overfill the block starts the next.
    const size_t pixelCount = picture.Empty() ? 0
                                              : static_cast<size_t>(picture.Width()) *
                                                    static_cast<size_t>(picture.Height());
    const size_t recordBytes = static_cast<size_t>(layout.RecordHeaderSize) + pixelCount;
    if (out.HeldLibraryBytes() > 0 && out.HeldLibraryBytes() + recordBytes > kBlockBytes) {
      written = out.Commit();
      if (!written) break;
    }
    AppendRecord(out, layout, picture, x, y, request.FastMode);
    if (out.HeldLibraryBytes() >= kBlockBytes) written = out.Commit();
  }
  if (written) written = out.Commit();
  // After a failed commit both files were cut back to their last complete block.
  result.ImagesBuilt = std::max<int64_t>(0, (out.IndexEnd() - layout.IndexHeaderSize) / 4);

  const Status libraryClosed = newLibrary.Close();
  const Status indexClosed = newIndex.Close();
  Status failure = !written ? written : refusal;
  if (failure && !libraryClosed) failure = libraryClosed;
  if (failure && !indexClosed) failure = indexClosed;
  if (!failure) {
    const int64_t built = result.ImagesBuilt;
    result = Fail(failure);
    result.ImagesBuilt = built;
    result.FilesCreated = true;
  }
  return result;
}

}  // namespace vorl
