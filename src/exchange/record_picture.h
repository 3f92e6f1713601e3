#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/bitmap8.h"
#include "platform/picture_file.h"
#include "platform/rgba_image.h"
#include "platform/status.h"

namespace vorl {

// A picture file read to become a record's pixels (Import, Build New Library).
struct RecordPicture {
  enum class Kind {
    // Indexes to take as they are: an 8-bit BMP (whatever its palette, as always), an empty
    // (0-byte) file (0 × 0, no fixed depth), or an indexed PNG that gives the library's colour to
    // every index its pixels use.
    Indexes,
    // Colours that can be mapped onto the library's palette when the user asks: a 16-, 24- or
    // 32-bit BMP, a PNG that is not indexed (grey, RGB, with alpha, 16 bits a channel), or an
    // indexed PNG with another palette (or a transparency chunk).
    Colours,
    // Neither: a 1- or 4-bit BMP, or one whose colours cannot be read. Refused by depth only.
    OtherDepth,
  };
  Kind Content = Kind::Indexes;
  int Width = 0;
  int Height = 0;
  bool Png = false;
  bool Empty = false;  // a 0-byte file
  Bitmap8 Indexes;     // Kind::Indexes: the indexes, with the file's palette
  RgbaImage Colours;   // Kind::Colours: the colours, as the file shows them

  bool Mappable() const { return Content == Kind::Colours; }
};

// The check a caller makes of a picture's header (its size, and whether it gives indexes) before
// any pixel is decoded: Import, of the record's size; Build, of what a record can hold. Ok to go
// on and decode; otherwise the refusal, which the picture's reading returns as it is.
using PictureSizeCheck = std::function<Status(const PictureHeader& header)>;

// Decodes a picture file's bytes, PNG or BMP told by their first bytes. A malformed BMP fails with
// "Bitmap image is not valid", a malformed or hostile PNG with "PNG picture is not valid (<why>)"
// (TooLarge beyond the reader's limits); neither names a file (see NamePictureFailure). The header
// is read and checked first (ReadPictureHeader); then check, when given, judges it, and a refusal
// ends the reading there, with no pixel decoded (out then holds the header's size only).
Status DecodePictureForRecord(const uint8_t* data, size_t size, const Palette256& libraryPalette,
                              RecordPicture& out, const PictureSizeCheck& check = {});

// Reads a picture file (at most 1 GiB) and decodes it. Failures name the file: the file stream's
// message, or "<format> is not valid: <path>" (a PNG's reason after the path). The file's head
// (kPictureHeadBytes) is read first and its header judged by check, so a picture of a size the
// caller refuses costs neither the reading of the whole file nor its decoding.
Status LoadPictureForRecord(const std::string& path, const Palette256& libraryPalette,
                            RecordPicture& out, const PictureSizeCheck& check = {});

// A failure of DecodePictureForRecord with the file named, as LoadPictureForRecord reports it.
Status NamePictureFailure(Status failure, const std::string& path);

}  // namespace vorl
