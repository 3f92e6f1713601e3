#include "exchange/export_range.h"

#include "exchange/file_naming.h"
#include "exchange/placement_file.h"
#include "library/record_loader.h"
#include "platform/integer_text.h"
#include "platform/paths.h"

namespace vorl {

bool ExportRangeAccepted(const LibraryIndex& index, int32_t first, int32_t last) {
  return first >= 0 && last <= index.LastIndex;
}

ExportRangeOutcome ExportRange(const FileStream& library, int libraryType, LibraryIndex& index,
                               int32_t first, int32_t last, int32_t offset,
                               const std::string& baseFolder, bool invert, Progress* progress,
                               Bitmap8& picture, const std::function<void(int slot)>& loaded,
                               PictureFormat format) {
  ExportRangeOutcome outcome;
  if (!ExportRangeAccepted(index, first, last)) {
    outcome.Result = Status(StatusCode::Refused, "The range " + std::to_string(first) + " to " +
                                                     std::to_string(last) +
                                                     " is not within the library's images 0 to " +
                                                     std::to_string(index.LastIndex) + ".");
    return outcome;
  }
  if (baseFolder.empty()) {
    outcome.Result = Status(StatusCode::Refused, "No folder was given to export into.");
    return outcome;
  }

  const int64_t span = static_cast<int64_t>(last) - first;
  ExportFolderCounter counter(span + 1);
  std::string folder = JoinPath(baseFolder, "0");
  // A folder that cannot be made is reported with its own reason (a read-only base folder says
  // access is denied), not by the first file that would have gone into it.
  if (Status made = MakeFolder(folder); !made) {
    outcome.Result = std::move(made);
    return outcome;
  }
  std::string placements = JoinPath(folder, "Placements");
  bool placementsMade = false;

  std::string bitmapPath;
  std::string placementPath;
  for (int32_t q = first; q <= last; ++q) {
    if (progress != nullptr && span > 0) {
      progress->SetPercent(static_cast<int>(RoundHalfEven(100.0 * (q - first) / span)));
    }
    if (counter.Next()) {
      folder = JoinPath(baseFolder, std::to_string(counter.Folder()));
      if (Status made = MakeFolder(folder); !made) {
        outcome.Result = std::move(made);
        return outcome;
      }
      placements = JoinPath(folder, "Placements");
      placementsMade = false;
    }

    const int slot = q + 1;
    const bool read = LoadRecordPicture(library, libraryType, index, slot, invert, picture);
    outcome.LastSlot = slot;
    if (!read) {  // a bitmap of zeros would pass for the image
      outcome.Result = Status(StatusCode::ReadFailed, "Cannot read file " + library.Path() + ".");
      return outcome;
    }
    if (loaded) loaded(slot);

    // The file number wraps like the 32-bit sum it is.
    const std::string name = FormatFileName(
        static_cast<int32_t>(static_cast<uint32_t>(q) + static_cast<uint32_t>(offset)));
    bitmapPath.assign(folder)
        .append(1, kPathSeparator)
        .append(name)
        .append(PictureExtension(format));
    if (Status status = SavePictureFile(bitmapPath, picture, format); !status) {
      outcome.Result = std::move(status);
      return outcome;
    }
    // Once per folder: the images of a folder share it, and a failure shows in the file's creation.
    if (!placementsMade) {
      (void)CreateFolder(placements);
      placementsMade = true;
    }
    const auto s = static_cast<size_t>(slot);
    placementPath.assign(placements).append(1, kPathSeparator).append(name).append(".txt");
    if (Status status = WritePlacementFile(placementPath, index.PlacementX[s], index.PlacementY[s]);
        !status) {
      outcome.Result = std::move(status);
      return outcome;
    }
    ++outcome.Written;
    if (progress != nullptr && q % 10 == 0) progress->Pump();
    if (progress != nullptr && q < last && progress->StopRequested()) {
      outcome.Stopped = true;
      return outcome;
    }
  }
  return outcome;
}

}  // namespace vorl
