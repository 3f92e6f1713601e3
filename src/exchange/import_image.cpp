#include "exchange/import_image.h"

#include <cstring>
#include <vector>

#include "colour/palette_match.h"
#include "exchange/file_naming.h"
#include "exchange/placement_file.h"
#include "exchange/record_picture.h"
#include "library/library_format.h"
#include "library/palette.h"
#include "library/record_loader.h"
#include "platform/little_endian.h"

namespace vorl {

namespace {

ImportOutcome Refuse(ImportRefusal refusal, std::string text) {
  ImportOutcome outcome;
  outcome.Result = Status(StatusCode::Refused, std::move(text));
  outcome.Refusal = refusal;
  return outcome;
}

ImportOutcome Fail(Status status) {
  ImportOutcome outcome;
  outcome.Result = std::move(status);
  return outcome;
}

}  // namespace

std::string IncorrectImageSizeText(int bitmapWidth, int bitmapHeight, int width, int height) {
  return "Incorrect Image Size!\t\t\r\rImport:    " + std::to_string(bitmapWidth) + " x " +
         std::to_string(bitmapHeight) + "\rExpected:  " + std::to_string(width) + " x " +
         std::to_string(height);
}

std::string TooLargeToImportText(int bitmapWidth, int bitmapHeight, int width, int height) {
  return "Incorrect Image Size!\t\t\r\rImport:    " + std::to_string(bitmapWidth) + " x " +
         std::to_string(bitmapHeight) + "\rThe image is " + std::to_string(width) + " x " +
         std::to_string(height) + ", larger than the " + std::to_string(kMaxShownSide) + " x " +
         std::to_string(kMaxShownSide) + " pixels that can be shown and imported into.";
}

Status CheckImportSize(const FileStream& library, const LibraryIndex& index, int slot,
                       int pictureWidth, int pictureHeight) {
  const auto s = static_cast<size_t>(slot);
  const int width = index.Widths[s];
  const int height = index.Heights[s];
  if (width == 0 || height == 0) {
    // Shown as empty: a record wider or higher than 2048 counts as 0 x 0 in the index. Say what
    // it really is rather than expecting 0 x 0.
    uint8_t head[4] = {};
    if (library.ReadAt(index.Offsets[s], head, 4) == 4) {
      const int realWidth = LoadLE<uint16_t>(head);
      const int realHeight = LoadLE<uint16_t>(head + 2);
      if (realWidth > kMaxShownSide || realHeight > kMaxShownSide) {
        return Status(StatusCode::Refused,
                      TooLargeToImportText(pictureWidth, pictureHeight, realWidth, realHeight));
      }
    }
  }
  if (pictureWidth != width || pictureHeight != height) {
    return Status(StatusCode::Refused,
                  IncorrectImageSizeText(pictureWidth, pictureHeight, width, height));
  }
  return Status::Ok();
}

PreparedImport PrepareImport(const FileStream& library, int libraryType, LibraryIndex& index,
                             int slot, const std::string& path, ImportOptions options) {
  PreparedImport prepared;
  if (!index.HoldsRecord(slot)) {
    prepared.Outcome = Fail(Status(StatusCode::InvalidData, "There is no image to import into."));
    return prepared;
  }
  const Palette256& palette = BuiltInPalette();
  // The size is judged on the picture's header, before its pixels are read or decoded: a picture
  // of another size is refused at the cost of its header.
  bool wrongSize = false;
  const auto sizeCheck = [&](const PictureHeader& header) {
    Status refused = CheckImportSize(library, index, slot, header.Width, header.Height);
    wrongSize = !refused;
    return refused;
  };
  RecordPicture picture;
  if (Status status = LoadPictureForRecord(path, palette, picture, sizeCheck); !status) {
    prepared.Outcome =
        wrongSize ? Refuse(ImportRefusal::WrongSize, status.Message()) : Fail(std::move(status));
    return prepared;
  }

  const auto s = static_cast<size_t>(slot);
  const int width = index.Widths[s];
  const int height = index.Heights[s];
  // An empty (0-byte) file has no colour depth at all, so it is not an 8-bit bitmap either.
  const bool indexes = picture.Content == RecordPicture::Kind::Indexes && !picture.Empty;
  if (indexes) {
    prepared.Pixels = std::move(picture.Indexes);
    prepared.Pixels.SetPalette(palette);
    return prepared;
  }
  const bool mappable = picture.Mappable() && width > 0 && height > 0;
  if (!mappable || !options.MapColours) {
    prepared.Outcome = Refuse(ImportRefusal::WrongDepth, kIncorrectColourDepthText);
    prepared.Outcome.Mappable = mappable;
    return prepared;
  }

  // Where the palette repeats a colour, the index the record holds now wins: a picture exported,
  // repainted in part and saved in true colour comes back with its untouched pixels unchanged.
  Bitmap8 current;
  current.SetPalette(palette);
  if (!LoadRecordPicture(library, libraryType, index, slot, false, current)) {
    prepared.Outcome =
        Fail(Status(StatusCode::ReadFailed, "Cannot read file " + library.Path() + "."));
    return prepared;
  }
  PaletteMatch match =
      MatchToPalette(picture.Colours, palette, &current, PaletteMatchOptions{options.Dither});
  prepared.Pixels = std::move(match.Image);
  prepared.Original = std::move(picture.Colours);
  prepared.Outcome.Mapped = true;
  prepared.Outcome.InexactPixels = match.InexactPixels;
  return prepared;
}

ImportOutcome WriteImport(FileStream& library, int libraryType, LibraryIndex& index, int slot,
                          const std::string& bitmapPath, const PreparedImport& prepared,
                          Bitmap8* shownPicture, ChangeLog* log) {
  if (!prepared.Outcome.Imported()) return prepared.Outcome;
  const Bitmap8& bitmap = prepared.Pixels;
  if (!index.HoldsRecord(slot)) {
    return Fail(Status(StatusCode::InvalidData, "There is no image to import into."));
  }
  const auto s = static_cast<size_t>(slot);
  const int width = index.Widths[s];
  const int height = index.Heights[s];
  if (bitmap.Width() != width || bitmap.Height() != height) {
    return Fail(Status(StatusCode::InvalidData,
                       "The picture prepared for image " + std::to_string(slot - 1) +
                           " no longer has the image's size; nothing was written."));
  }

  // The bytes from placement X to the last pixel: placement (4), the reserved bytes of type 2 (4),
  // then the pixels. The head part starts as the file holds it; bytes past the end of a truncated
  // file read as 0, as the walk read them.
  const int64_t recordOffset = index.Offsets[s];
  const int64_t headBytes = LayoutOf(libraryType).RecordHeaderSize - 4;
  const size_t rowBytes = static_cast<size_t>(width);
  const size_t pixelBytes = rowBytes * static_cast<size_t>(height);
  std::vector<uint8_t> bytes(static_cast<size_t>(headBytes) + pixelBytes, 0);
  if (library.ReadAt(recordOffset + 4, bytes.data(), headBytes) < 0) {
    return Fail(Status(StatusCode::ReadFailed, "Cannot read file " + library.Path() + "."));
  }

  const PlacementRead placement = ReadPlacementFile(PlacementFilePath(bitmapPath));
  if (placement.Valid()) {
    StoreLE<uint16_t>(bytes.data(), static_cast<uint16_t>(placement.X));
    StoreLE<uint16_t>(bytes.data() + 2, static_cast<uint16_t>(placement.Y));
  }

  // The record holds the bottom row first; ScanLine(0) is the top row.
  uint8_t* to = bytes.data() + headBytes;
  for (int row = height - 1; row >= 0 && rowBytes > 0; --row, to += rowBytes) {
    std::memcpy(to, bitmap.ScanLine(row), rowBytes);
  }

  if (log != nullptr) {
    // The record as the file holds it; bytes past the end of a truncated file stay as they are.
    std::vector<uint8_t> former(bytes.size(), 0);
    const int64_t got =
        library.ReadAt(recordOffset + 4, former.data(), static_cast<int64_t>(former.size()));
    if (got < 0) {
      return Fail(Status(StatusCode::ReadFailed, "Cannot read file " + library.Path() + "."));
    }
    const auto kept = static_cast<size_t>(got);
    Status noted =
        log->Replacing(library, recordOffset + 4, {former.data(), kept}, {bytes.data(), kept});
    if (noted && kept < bytes.size()) noted = log->Growing(library);
    if (noted) noted = log->Flush();
    if (!noted) return Fail(std::move(noted));
  }
  if (Status status =
          library.WriteAt(recordOffset + 4, bytes.data(), static_cast<int64_t>(bytes.size()));
      !status) {
    return Fail(std::move(status));
  }

  // The index follows the file: a placement that was not written leaves both as they were.
  ImportOutcome outcome = prepared.Outcome;
  if (placement.Valid()) {
    index.PlacementX[s] = placement.X;
    index.PlacementY[s] = placement.Y;
  }
  outcome.PlacementImported = placement.Valid();
  if (shownPicture != nullptr) {
    if (shownPicture->Width() != width || shownPicture->Height() != height) {
      shownPicture->SetSize(width, height);
    }
    for (int row = 0; row < height && rowBytes > 0; ++row) {
      std::memcpy(shownPicture->ScanLine(row), bitmap.ScanLine(row), rowBytes);
    }
  }
  return outcome;
}

ImportOutcome ImportBitmap(FileStream& library, int libraryType, LibraryIndex& index, int slot,
                           const std::string& bitmapPath, Bitmap8* shownPicture, ChangeLog* log,
                           ImportOptions options) {
  const PreparedImport prepared =
      PrepareImport(library, libraryType, index, slot, bitmapPath, options);
  return WriteImport(library, libraryType, index, slot, bitmapPath, prepared, shownPicture, log);
}

}  // namespace vorl
