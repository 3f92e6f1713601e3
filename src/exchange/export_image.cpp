#include "exchange/export_image.h"

#include "exchange/file_naming.h"
#include "exchange/placement_file.h"
#include "library/palette.h"
#include "library/record_loader.h"
#include "platform/paths.h"

namespace vorl {

Status ExportImage(const Bitmap8& picture, const std::string& bitmapPath, int16_t x, int16_t y,
                   PictureFormat format) {
  if (bitmapPath.empty()) {
    return Status(StatusCode::CreateFailed, "Cannot create file . No file name was given.");
  }
  Status status = SavePictureFile(bitmapPath, picture, format);
  if (!status) return status;
  // A failure shows when the file cannot be created.
  (void)CreateFolder(PlacementFolder(bitmapPath));
  return WritePlacementFile(PlacementFilePath(bitmapPath), x, y);
}

EditorLaunch MakeEditorLaunch(const std::string& editorPath, const std::string& bitmapPath) {
  return EditorLaunch{editorPath, {bitmapPath}, GetFileFolder(bitmapPath)};
}

Status ExportRecord(const FileStream& library, int libraryType, LibraryIndex& index, int slot,
                    bool invert, const std::string& bitmapPath, PictureFormat format) {
  Bitmap8 picture;
  picture.SetPalette(BuiltInPalette());
  if (!LoadRecordPicture(library, libraryType, index, slot, invert, picture)) {
    return Status(StatusCode::ReadFailed, "Cannot read file " + library.Path() + ".");
  }
  const auto s = static_cast<size_t>(slot);
  return ExportImage(picture, bitmapPath, index.PlacementX[s], index.PlacementY[s], format);
}

}  // namespace vorl
