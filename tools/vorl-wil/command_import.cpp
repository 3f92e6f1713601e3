#include <ostream>
#include <string>
#include <vector>

#include "cli.h"
#include "exchange/import_image.h"
#include "exchange_commands.h"
#include "journal/edit_text.h"
#include "journal_commands.h"
#include "library/palette.h"
#include "library/record_loader.h"
#include "platform/bitmap8.h"

namespace vorl::cli {

// Imports a bitmap into one image as the window's Import does, with the same checks and texts.
int RunImport(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args = arguments;
  const bool noUndo = journal::TakeNoUndo(args);
  ImportOptions options;
  options.MapColours = exchange::TakeFlag(args, "--map-colours");
  options.Dither = exchange::TakeFlag(args, "--dither");
  const Command* self = exchange::FindCommand(RunImport);
  if (args.size() == 1 && IsHelpOption(args[0])) {
    out << UsageText(self);
    return kExitOk;
  }
  if (args.size() != 3) return UsageError(err, "import takes LIBRARY IMAGE IN.bmp", self);
  int32_t image = 0;
  if (!ParseInteger(args[1], image)) {
    return UsageError(err, "IMAGE must be a whole number, not '" + args[1] + "'", self);
  }

  FileStream library;
  int libraryType = 1;
  LibraryIndex index;
  if (!exchange::OpenAndWalk(args[0], FileMode::ReadWrite, library, libraryType, index, err) ||
      !exchange::ImageInLibrary(image, index, err)) {
    return kExitFailure;
  }
  // Shown first, as in the window: showing a record wider or higher than 2048 counts it as 0
  // in the index, and the size check sees the index.
  const int slot = image + 1;
  Bitmap8 picture;
  picture.SetPalette(BuiltInPalette());
  // The picture as the window shows it, for the equality check only: a record that cannot be read
  // compares as the window would show it.
  (void)LoadRecordPicture(library, libraryType, index, slot, false, picture);

  Journal undo;
  if (!journal::Open(library, undo, noUndo, err) ||
      !journal::Begin(undo, library, EditKind::Import, ImportEditText(image), err)) {
    return kExitFailure;
  }
  const ImportOutcome outcome =
      ImportBitmap(library, libraryType, index, slot, args[2], &picture, undo.Log(), options);
  const bool ended = journal::End(undo, library, outcome.Imported(), err);
  if (!outcome.Imported()) {
    err << exchange::TerminalText(outcome.Result.Message()) << '\n';
    if (outcome.Mappable) {
      err << "Its colours can be mapped to the library's palette: run the import again with "
             "--map-colours.\n";
    }
    return kExitFailure;
  }
  if (!ended) return kExitFailure;
  const auto s = static_cast<size_t>(slot);
  if (outcome.Mapped) {
    out << "Colours mapped to the palette: " << outcome.InexactPixels
        << (outcome.InexactPixels == 1 ? " pixel was" : " pixels were") << " not exact.\n";
  }
  out << "Placement X : " << index.PlacementX[s] << '\n'
      << "Placement Y : " << index.PlacementY[s] << '\n';
  return kExitOk;
}

}  // namespace vorl::cli
