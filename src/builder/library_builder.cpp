#include "builder/library_builder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "builder/paired_output.h"
#include "builder/tree_file_reader.h"
#include "colour/palette_match.h"
#include "exchange/file_naming.h"
#include "exchange/placement_file.h"
#include "exchange/record_picture.h"
#include "library/index_path.h"
#include "library/library_format.h"
#include "library/library_writer.h"
#include "library/palette.h"
#include "library/record_loader.h"
#include "platform/file_stream.h"
#include "platform/integer_text.h"
#include "platform/little_endian.h"
#include "platform/paths.h"
#include "platform/png_reader.h"
#include "platform/write_aside.h"

namespace vorl {

namespace {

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
  FileStream openedLibrary;
  if (request.SourceLibrary == nullptr) {
    status = openedLibrary.Open(request.SourceLibraryPath, FileMode::Read);
    if (!status) return status;
  }
  const FileStream& sourceLibrary =
      request.SourceLibrary != nullptr ? *request.SourceLibrary : openedLibrary;
  status = ReadHeaderBytes(sourceIndex, layout.IndexHeaderSize, indexHeader);
  if (!status) return status;
  return ReadHeaderBytes(sourceLibrary, layout.LibraryHeaderSize, libraryHeader);
}

// What a validated request needs for writing: its layout, the source headers with the new count
// in place, and the count itself.
struct BuildPlan {
  LibraryLayout Layout;
  std::vector<uint8_t> LibraryHeader;
  std::vector<uint8_t> IndexHeader;
  uint32_t Count = 0;
};

// Everything that refuses a build before a file is created.
Status Validate(const BuildRequest& request, BuildPlan& plan) {
  if (request.LibraryType != 1 && request.LibraryType != 2) {
    return Status(StatusCode::Refused, "The library type must be 1 or 2, not " +
                                           std::to_string(request.LibraryType) + ".");
  }
  plan.Layout = LayoutOf(request.LibraryType);
  // A source library named as its own index would lend its own header twice, and its lock would
  // refuse the second open as if another program held it.
  if (Status own = CheckIndexIsNotTheLibrary(request.SourceLibraryPath, request.SourceIndexPath);
      !own) {
    return own;
  }
  if (Status status = ReadSourceHeaders(request, plan.Layout, plan.LibraryHeader, plan.IndexHeader);
      !status) {
    return status;
  }
  if (Status status = CheckDistinctPaths(request); !status) return status;
  const int64_t imageCount = int64_t{request.EndImage} + 1;
  if (imageCount < 0) {
    return Status(StatusCode::Refused,
                  "The end image must be -1 or more: the image count is the end image + 1.");
  }
  if (imageCount > std::numeric_limits<int32_t>::max()) {
    return Status(StatusCode::TooLarge,
                  "The image count " + std::to_string(imageCount) + " does not fit a library.");
  }
  plan.Count = static_cast<uint32_t>(imageCount);
  SetImageCount(plan.LibraryHeader, plan.Count);
  SetImageCount(plan.IndexHeader, plan.Count);
  return Status::Ok();
}

// A picture wider or higher than a record's 16-bit size fields can describe, or Ok.
Status CheckRecordSides(int width, int height, const std::string& bitmapPath) {
  if (width <= kMaxRecordSide && height <= kMaxRecordSide) return Status::Ok();
  return Status(StatusCode::Refused, "The bitmap " + bitmapPath + " is " + std::to_string(width) +
                                         " x " + std::to_string(height) +
                                         " pixels; a library image holds at most 65535 x 65535.");
}

// The source library's record of an image number, read only when a picture is mapped: its
// indexes decide between colours the palette repeats, so that a tree exported from the library
// and partly repainted comes back with its untouched pixels unchanged.
class SourceRecords {
 public:
  explicit SourceRecords(const BuildRequest& request) : FRequest(request) {}

  // The record of image n when it has this size, else nullptr.
  const Bitmap8* Record(int64_t n, int width, int height) {
    if (!FOpened) {
      FOpened = true;
      FUsable = (FRequest.SourceLibrary != nullptr ||
                 FOwnLibrary.Open(FRequest.SourceLibraryPath, FileMode::Read).IsOk()) &&
                FIndex.Open(FRequest.SourceIndexPath, FileMode::Read).IsOk();
    }
    const FileStream& library =
        FRequest.SourceLibrary != nullptr ? *FRequest.SourceLibrary : FOwnLibrary;
    if (!FUsable || n < 0) return nullptr;
    const LibraryLayout layout = LayoutOf(FRequest.LibraryType);
    uint8_t entry[4] = {};
    if (FIndex.ReadAt(layout.IndexHeaderSize + 4 * n, entry, 4) != 4) return nullptr;
    const int64_t offset = LoadLE<uint32_t>(entry);
    uint8_t head[4] = {};
    if (offset < layout.LibraryHeaderSize || library.ReadAt(offset, head, 4) != 4) return nullptr;
    if (LoadLE<uint16_t>(head) != width || LoadLE<uint16_t>(head + 2) != height) return nullptr;
    if (!LoadRecordPixels(library, FRequest.LibraryType, offset, width, height, false, FRecord) ||
        FRecord.Width() != width || FRecord.Height() != height) {
      return nullptr;
    }
    return &FRecord;
  }

 private:
  const BuildRequest& FRequest;
  bool FOpened = false;
  bool FUsable = false;
  FileStream FOwnLibrary;  // opened by its path when the request hands over no stream
  FileStream FIndex;
  Bitmap8 FRecord;
};

// Reads the images of an export tree in order, each from its folder by the tree's rule.
class TreeImages {
 public:
  TreeImages(const BuildRequest& request, int64_t imageCount)
      : FFolders(imageCount), FRequest(request), FMatcher(BuiltInPalette()), FSource(request) {
    FBase = request.ImageFolder;
    if (FBase.empty() || FBase.back() != kPathSeparator) FBase += kPathSeparator;
  }

  enum class Read { Loaded, ErrorLoading, IncorrectColourDepth, TooLarge };

  // Moves to image n (the next one) and loads its picture and placement.
  Read Next(int64_t n) {
    FFolders.Next();
    if (FFolders.Folder() != FCurrentFolder) {
      FCurrentFolder = FFolders.Folder();
      FImageFolder = FBase + std::to_string(FCurrentFolder);
      FPlacementFolder = FImageFolder + kPathSeparator + "Placements";
      ListPngs();
    }
    Note.clear();
    Mappable = false;
    Mapped = false;
    InexactPixels = 0;
    LoadingReason.clear();
    Refusal = Status::Ok();
    const std::string name = FormatFileName(static_cast<int32_t>(n));
    const std::string bmpName = name + ".bmp";
    const std::string pngName = name + ".png";
    BitmapPath = FImageFolder + kPathSeparator + bmpName;
    if (FReader.Read(FImageFolder, bmpName, kMaxBitmapFileBytes,
                     TreeFileReader::Lock::AgainstWriters, FBytes)) {
      if (FPngs.contains(pngName)) {
        Note = "Both " + bmpName + " and " + pngName + " are in " + FImageFolder +
               ": the build took " + bmpName + ".";
      }
    } else {
      // A BMP that is there but cannot be read is reported as such, not passed over for a PNG.
      if (FReader.Exists(FImageFolder, bmpName)) return Read::ErrorLoading;
      if (!FReader.Exists(FImageFolder, pngName)) return Read::ErrorLoading;
      BitmapPath = FImageFolder + kPathSeparator + pngName;
      if (!FReader.Read(FImageFolder, pngName, kMaxBitmapFileBytes,
                        TreeFileReader::Lock::AgainstWriters, FBytes)) {
        return Read::ErrorLoading;
      }
    }
    // A picture a record cannot hold is refused on its header, before a pixel is decoded; one
    // refused by its depth (and not mapped) is refused so first, as the design orders the two.
    bool tooLarge = false;
    const auto sides = [&](const PictureHeader& header) {
      if (!header.Indexed && !FRequest.MapColours) return Status::Ok();
      Status refused = CheckRecordSides(header.Width, header.Height, BitmapPath);
      tooLarge = !refused;
      return refused;
    };
    if (Status decoded = DecodePictureForRecord(FBytes.data(), FBytes.size(), FMatcher.Palette(),
                                                FDecoded, sides);
        !decoded) {
      if (tooLarge) {
        Refusal = std::move(decoded);
        return Read::TooLarge;
      }
      if (HasPngSignature(FBytes.data(), FBytes.size())) {
        LoadingReason = NamePictureFailure(decoded, BitmapPath).Message();
      }
      return Read::ErrorLoading;
    }
    if (FDecoded.Content == RecordPicture::Kind::Indexes) {
      FPicture = &FDecoded.Indexes;
    } else {
      Mappable = FDecoded.Mappable();
      if (!Mappable || !FRequest.MapColours) return Read::IncorrectColourDepth;
      const Bitmap8* record = FSource.Record(n, FDecoded.Width, FDecoded.Height);
      PaletteMatch match =
          MatchToPalette(FDecoded.Colours, FMatcher, record, PaletteMatchOptions{FRequest.Dither});
      FMapped = std::move(match.Image);
      FPicture = &FMapped;
      Mapped = true;
      InexactPixels = match.InexactPixels;
    }
    // The placement file beside the bitmap (Placements/<name>.txt); 0, 0 when it is missing or
    // does not parse.
    PlacementRead placement;
    if (FReader.Read(FPlacementFolder, name + ".txt", kMaxPlacementFileBytes,
                     TreeFileReader::Lock::None, FBytes)) {
      placement = ParsePlacementText(
          std::string_view(reinterpret_cast<const char*>(FBytes.data()), FBytes.size()));
    }
    X = placement.Valid() ? placement.X : 0;
    Y = placement.Valid() ? placement.Y : 0;
    return Read::Loaded;
  }

  const Bitmap8& Picture() const { return *FPicture; }
  std::string BitmapPath;
  int16_t X = 0;
  int16_t Y = 0;
  std::string Note;           // both formats were found, or empty
  bool Mappable = false;      // refused by depth, but its colours could be mapped
  bool Mapped = false;        // its colours were mapped onto the palette
  int64_t InexactPixels = 0;  // of a mapped picture
  std::string LoadingReason;  // why a PNG could not be loaded, naming it
  Status Refusal;             // TooLarge: why a record cannot hold the picture

 private:
  // The PNG names of the image folder, listed once when the build comes to it, so that finding
  // a PNG beside a BMP costs no system call per image. A folder that cannot be listed has none.
  void ListPngs() {
    FPngs.clear();
    std::error_code error;
    for (std::filesystem::directory_iterator entry(FImageFolder, error), end;
         !error && entry != end; entry.increment(error)) {
      std::string name = entry->path().filename().string();
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
        FPngs.insert(std::move(name));
      }
    }
  }

  ExportFolderCounter FFolders;
  const BuildRequest& FRequest;
  std::unordered_set<std::string> FPngs;
  std::string FBase;
  int FCurrentFolder = -1;
  std::string FImageFolder;
  std::string FPlacementFolder;
  TreeFileReader FReader;
  std::span<const uint8_t> FBytes;
  RecordPicture FDecoded;
  PaletteMatcher FMatcher;
  SourceRecords FSource;
  Bitmap8 FMapped;
  const Bitmap8* FPicture = nullptr;
};

// A record the files cannot hold, or Ok.
Status CheckFits(const BuildRequest& request, const Bitmap8& picture, const std::string& bitmapPath,
                 int64_t libraryEnd, int64_t n) {
  if (Status sides = CheckRecordSides(picture.Width(), picture.Height(), bitmapPath); !sides) {
    return sides;
  }
  if (libraryEnd > kMaxIndexedOffset) {
    return Status(StatusCode::TooLarge, "The new library file " + request.NewLibraryPath +
                                            " would grow past 4 GiB at image " + std::to_string(n) +
                                            ": its offset cannot be stored in the index file.");
  }
  return Status::Ok();
}

// Appends a record and its index entry, committing first when the record would overfill the block
// (blocks end at record boundaries) and after it when the block is full.
Status AppendRecord(PairedOutput& out, const LibraryLayout& layout, size_t blockBytes,
                    const Bitmap8& picture, int16_t x, int16_t y) {
  const size_t recordBytes = EncodedRecordSize(layout, picture);
  if (out.HeldLibraryBytes() > 0 && out.HeldLibraryBytes() + recordBytes > blockBytes) {
    if (Status status = out.Commit(); !status) return status;
  }
  StoreLE<uint32_t>(out.ExtendIndex(4), static_cast<uint32_t>(out.LibraryEnd()));
  EncodeRecord(layout, picture, x, y, out.ExtendLibrary(recordBytes));
  if (out.HeldLibraryBytes() >= blockBytes) return out.Commit();
  return Status::Ok();
}

// What a build that did not finish tells besides its message: that nothing was written.
std::string NothingWrittenNote(const BuildRequest& request) {
  return "The build did not finish, so no file was written or replaced: " + request.NewLibraryPath +
         " and " + request.NewIndexPath + " are as they were.";
}

// Writes the headers and the records of the tree into the two new files, both written aside and
// empty, and puts both in place when every record is written.
BuildResult WriteRecords(const BuildRequest& request, const BuildPlan& plan,
                         WriteAsideFile& newLibrary, WriteAsideFile& newIndex, Progress* progress) {
  const size_t blockBytes = std::max<size_t>(request.BlockBytes, 1);
  PairedOutput out(newLibrary.Stream(), newIndex.Stream(), blockBytes, blockBytes / 8);
  out.AppendLibrary(plan.LibraryHeader.data(), plan.LibraryHeader.size());
  out.AppendIndex(plan.IndexHeader.data(), plan.IndexHeader.size());

  BuildResult result;
  result.Outcome = BuildOutcome::Complete;
  result.Message = kBuildCompleteText;
  Status written = out.Commit();
  Status refusal;

  const int64_t first = request.StartImage;
  const int64_t last = request.EndImage;
  TreeImages images(request, last - first + 1);
  for (int64_t n = first; written && n <= last; ++n) {
    if (progress != nullptr) {
      if (progress->StopRequested()) {
        refusal = Status(StatusCode::Refused,
                         "The build was stopped at image " + std::to_string(n) + ".");
        break;
      }
      if (last != 0) progress->SetPercent(static_cast<int>(RoundHalfEven(100.0 * n / last)));
      progress->Pump();
    }
    const TreeImages::Read read = images.Next(n);
    if (!images.Note.empty()) result.Notes.push_back(images.Note);
    if (read == TreeImages::Read::TooLarge) {
      refusal = images.Refusal;
      break;
    }
    if (read != TreeImages::Read::Loaded) {
      const bool depth = read == TreeImages::Read::IncorrectColourDepth;
      result.Outcome = depth ? BuildOutcome::IncorrectColourDepth : BuildOutcome::ErrorLoading;
      result.Message =
          depth ? std::string(kIncorrectColourDepthText) : kErrorLoadingText + images.BitmapPath;
      if (!images.LoadingReason.empty()) result.Message += "\r\r" + images.LoadingReason;
      result.BitmapPath = images.BitmapPath;
      result.Mappable = images.Mappable;
      break;
    }
    if (images.Mapped) {
      ++result.MappedPictures;
      result.InexactPixels += images.InexactPixels;
      result.Notes.push_back(
          "Image " + std::to_string(n) + ": the colours of " + images.BitmapPath +
          " were mapped to the palette; " + std::to_string(images.InexactPixels) +
          (images.InexactPixels == 1 ? " pixel was" : " pixels were") + " not exact.");
    }
    refusal = CheckFits(request, images.Picture(), images.BitmapPath, out.LibraryEnd(), n);
    if (!refusal) break;
    written = AppendRecord(out, plan.Layout, blockBytes, images.Picture(), images.X, images.Y);
  }
  if (written) written = out.Commit();
  Status failure = !written ? written : refusal;
  if (failure && result.Outcome == BuildOutcome::Complete) {
    failure = CommitBoth(newLibrary, newIndex);
  }
  if (!failure) {
    std::vector<std::string> notes = std::move(result.Notes);
    result = Fail(failure);
    result.Notes = std::move(notes);
  } else if (result.Outcome == BuildOutcome::Complete) {
    result.ImagesBuilt = (out.IndexEnd() - plan.Layout.IndexHeaderSize) / 4;
    result.FilesCreated = true;
    return result;
  }
  // Whatever was written aside is removed; the targets were never touched.
  newLibrary.Abandon();
  newIndex.Abandon();
  result.NothingWritten = NothingWrittenNote(request);
  return result;
}

}  // namespace

BuildResult BuildLibrary(const BuildRequest& request, Progress* progress) {
  auto failed = [&request](Status status) {
    BuildResult result = Fail(std::move(status));
    result.NothingWritten = NothingWrittenNote(request);
    return result;
  };
  BuildPlan plan;
  if (Status status = Validate(request, plan); !status) return failed(status);

  WriteAsideFile newLibrary;
  WriteAsideFile newIndex;
  if (Status status = newLibrary.Open(request.NewLibraryPath); !status) return failed(status);
  if (Status status = newIndex.Open(request.NewIndexPath); !status) return failed(status);
  return WriteRecords(request, plan, newLibrary, newIndex, progress);
}

}  // namespace vorl
