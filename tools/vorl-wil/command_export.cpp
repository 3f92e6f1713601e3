/*
 * Writes one library image to a picture file and prints the path of that file and of its placement
 * file. The --format and --invert options are taken out first, so exactly three positional
 * arguments must remain. The image number is checked against the walked index before the export
 * starts.
 */
#include <ostream>
#include <string>
#include <vector>

#include "cli.h"
#include "exchange/export_image.h"
#include "exchange/file_naming.h"
#include "exchange_commands.h"

namespace vorl::cli {

// Exports one image as the window's Export does: the bitmap, then its placement file.
int RunExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const Command* self = exchange::FindCommand(RunExport);
  if (args.size() == 1 && IsHelpOption(args[0])) {
    out << UsageText(self);
    return kExitOk;
  }
  // A copy, because TakeFormat removes what it reads from the vector it is given.
  std::vector<std::string> options = args;
  PictureFormat format = PictureFormat::Bmp;
  std::string formatError;
  if (!exchange::TakeFormat(options, format, formatError)) {
    return UsageError(err, formatError, self);
  }
  bool invert = false;
  const std::vector<std::string> positional = exchange::WithoutInvert(options, invert);
  if (positional.size() != 3) return UsageError(err, "export takes LIBRARY IMAGE OUT.bmp", self);
  int32_t image = 0;
  if (!ParseInteger(positional[1], image)) {
    return UsageError(err, "IMAGE must be a whole number, not '" + positional[1] + "'", self);
  }
  const std::string& bitmapPath = positional[2];

  FileStream library;
  int libraryType = 1;
  LibraryIndex index;
  // The order matters: ImageInLibrary needs the index that a successful walk fills, and || skips
  // it when the walk fails.
  if (!exchange::OpenAndWalk(positional[0], FileMode::Read, library, libraryType, index, err) ||
      !exchange::ImageInLibrary(image, index, err)) {
    return kExitFailure;
  }
  // Index slots count from 1 and image numbers from 0, so image 0 is slot 1.
  if (Status status =
          ExportRecord(library, libraryType, index, image + 1, invert, bitmapPath, format);
      !status) {
    err << status.Message() << '\n';
    return kExitFailure;
  }
  out << bitmapPath << '\n' << PlacementFilePath(bitmapPath) << '\n';
  return kExitOk;
}

}  // namespace vorl::cli
