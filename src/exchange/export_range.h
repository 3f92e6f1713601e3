#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "library/library_index.h"
#include "platform/bitmap8.h"
#include "platform/file_stream.h"
#include "platform/picture_file.h"
#include "platform/progress.h"
#include "platform/status.h"

namespace vorl {

// A range can be exported when first >= 0 and last <= index.LastIndex. The window ends the
// command silently when it cannot; last < first is accepted and exports nothing.
[[nodiscard]] bool ExportRangeAccepted(const LibraryIndex& index, int32_t first, int32_t last);

struct ExportRangeOutcome {
  // Ok when every image of the range was written; otherwise the first failure, whose message
  // names the file ("Cannot create file <path>. <reason>"), or a refused range or folder.
  Status Result;
  // Images whose bitmap and placement file were both written, before any failure.
  int Written = 0;
  // The caller asked to stop (progress->StopRequested()) and the export ended after an image.
  bool Stopped = false;
  // The slot of the last image loaded into the picture (image number + 1), or 0 when none was;
  // the window moves its image scroll bar there afterwards.
  int LastSlot = 0;
};

// Writes images first..last of the library into the export tree under baseFolder:
// baseFolder/<folder>/<FormatFileName(q + offset)>.bmp (.png with PictureFormat::Png: an indexed
// PNG with the same palette and indexes, written whole as a BMP is) and, beside it,
// baseFolder/<folder>/Placements/<same name>.txt holding the record's placement. Folder 0 is
// created first, also for an empty range; folders follow ExportFolderCounter (all in 0 up to
// 32,766 images, 255 a folder above). A numbered folder that cannot be made ends the export with
// "Cannot create folder <path>. <reason>"; a Placements folder that cannot be made shows in the
// creation of the placement file.
//
// Each image is loaded into picture by LoadRecordPicture (a side above 2048 counts as 0, in the
// index too; invert turns index 0 into 255) and saved from there, so the window's picture ends
// holding the last image exported. progress gets 100 × (q − first) / (last − first) rounded half to
// even for every image (nothing when first == last) and Pump() after every image whose number is a
// multiple of 10. Stops at the first failure; what was written stays. Stops as well after any image
// once progress->StopRequested(), with Result Ok and Stopped set. A record whose pixels cannot
// be read stops it with "Cannot read file <library>." before its bitmap is written.
//
// A range outside the library or an empty baseFolder is refused before anything is created (the
// window checks the range first and treats a cancelled folder picker as the end of the command).
//
// loaded, when given, is called with the slot of every image right after it was loaded into
// picture, so that a window can show which image is being written.
//
// format, the pictures' file format, changes only the files' extension and content: the tree,
// the file numbers and the placement files are the same.
ExportRangeOutcome ExportRange(const FileStream& library, int libraryType, LibraryIndex& index,
                               int32_t first, int32_t last, int32_t offset,
                               const std::string& baseFolder, bool invert, Progress* progress,
                               Bitmap8& picture,
                               const std::function<void(int slot)>& loaded = nullptr,
                               PictureFormat format = PictureFormat::Bmp);

}  // namespace vorl
