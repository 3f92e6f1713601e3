#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/import_image.h"  // kIncorrectColourDepthText, shared with Import
#include "platform/progress.h"
#include "platform/status.h"

namespace vorl {

class FileStream;

// The texts of the three messages a build ends with. The window beeps before each of them;
// "Error loading " is followed by the path of the bitmap that could not be loaded.
inline constexpr const char* kBuildCompleteText = "Build Complete!";
inline constexpr const char* kErrorLoadingText = "Error loading ";

// What a build is asked to do. The source files lend their headers to the new files (the library
// header to the new library, the index header to the new index), with the image count replaced.
struct BuildRequest {
  int LibraryType = 1;            // 1 or 2: header sizes and the four reserved bytes per record
  std::string SourceLibraryPath;  // the library whose header is copied
  // The source library when the caller holds it already (the window's open library, held
  // exclusively): read through this stream instead of opened again by its path, which the lock
  // would refuse. The build only reads it; SourceLibraryPath still names it.
  const FileStream* SourceLibrary = nullptr;
  std::string SourceIndexPath;  // its index file (IndexPathOf(SourceLibraryPath))
  std::string ImageFolder;      // base folder of the export tree; a trailing "/" is added
  int32_t StartImage = 0;
  int32_t EndImage = -1;  // the header count is EndImage + 1
  std::string NewLibraryPath;
  std::string NewIndexPath;
  // The dialog's Fast HDD IO Mode. Output is block-buffered and every record is encoded in one
  // piece, so both modes write the same bytes with the same writes; the flag is carried for the
  // check box and the command line, and changes nothing.
  bool FastMode = false;
  // Output goes out in blocks of about this many bytes, each ending at a record boundary (tests
  // pass small blocks to reach a block boundary with small pictures).
  size_t BlockBytes = size_t{1} << 20;
  // A picture that is not 8-bit indexed with the library's palette (a 16-, 24- or 32-bit BMP, a
  // grey, RGB or RGBA PNG, an indexed PNG with another palette) stops the build with
  // IncorrectColourDepth, unless MapColours: then its colours are mapped onto the built-in
  // palette (MatchToPalette; between repeated colours the index of the source library's record of
  // the same number wins, when it has the picture's size), with Dither as asked.
  bool MapColours = false;
  bool Dither = false;
};

enum class BuildOutcome {
  Complete,              // "Build Complete!" information box (beep)
  ErrorLoading,          // "Error loading <path>" error box (beep)
  IncorrectColourDepth,  // "Incorrect Colour Depth!\t\t" information box (beep)
  Failed,                // any other failure: Failure's message in the default error report
};

struct BuildResult {
  BuildOutcome Outcome = BuildOutcome::Failed;
  // The text to show: one of the three texts above (with the path after "Error loading "), or the
  // failure's message.
  std::string Message;
  // Set for Failed: the code and message (file errors name the file; refusals are Refused or
  // TooLarge). Ok otherwise.
  Status Failure;
  // The bitmap the build stopped at (ErrorLoading, IncorrectColourDepth), else empty.
  std::string BitmapPath;
  // Records (and index entries) the new files hold; 0 unless Complete.
  int64_t ImagesBuilt = 0;
  // Whether the two new files were put in place (only when Complete).
  bool FilesCreated = false;
  // For a build that did not finish: the sentence that says no file was written or replaced, to
  // show after Message. Empty when Complete.
  std::string NothingWritten;
  // IncorrectColourDepth for a picture whose colours could be mapped (MapColours).
  bool Mappable = false;
  // Pictures whose colours were mapped, and their pixels that were not exact, in all.
  int64_t MappedPictures = 0;
  int64_t InexactPixels = 0;
  // One line per image for which the build chose or changed something: both a BMP and a PNG
  // were found (the BMP is taken), or the colours were mapped and how many pixels were not exact.
  std::vector<std::string> Notes;

  bool ShowsBeep() const { return Outcome != BuildOutcome::Failed; }
};

// Builds a new library file and index file from an export folder tree.
//
// Before anything is created: the source index file must be another file than the source library
// (CheckIndexIsNotTheLibrary: a library named as its own index is refused, saying so); the source
// index file and then the source library file are opened
// for reading (the library only when the request does not hand it over as SourceLibrary) and their
// headers read (a file that cannot be opened or is shorter than its header
// fails with the file stream's message naming it); the new paths are checked not to be either
// source or each other (same device and inode for existing files, same normalised absolute path
// otherwise); the count EndImage + 1 must lie in 0 … 2^31 − 1; the library type must be 1 or 2.
// Any of these fails with nothing created.
//
// Then both new files are written aside (WriteAsideFile: an existing file that is held, read-only
// or not a regular file refuses the build here) and both headers written with the count at
// offset 44. For each image n from StartImage to EndImage, with its folder k by the export tree's
// rule over the range: a stop asked for through progress->StopRequested() ends the build as Failed;
// progress->SetPercent(round(100 n / EndImage)) (not when EndImage is 0) and progress->Pump();
// then the bitmap ImageFolder/k/<FormatFileName(n)>.bmp is read, or, when there is no such file,
// the PNG <FormatFileName(n)>.png beside it (where both exist the BMP is taken and Notes says so).
// One that cannot be read (missing, being written by another instance, not a valid bitmap or PNG)
// stops the build with ErrorLoading (the path of the BMP when neither exists); one that is not
// 8-bit indexed (see MapColours) with IncorrectColourDepth (an empty 0-byte file has no fixed
// depth and gives a 0 × 0 record). The placement comes from
// ImageFolder/k/Placements/<FormatFileName(n)>.txt, or is 0, 0 when that is missing or does not
// parse. A bitmap wider or higher than 65,535 pixels (judged on its header, before a pixel is
// decoded, once its depth is one the build takes), and a record that would start beyond the 4 GiB
// an index entry can address, stop the build as Failed with a clear text.
//
// Output goes through blocks of BlockBytes, cut at record boundaries. Only when every image is
// written are both files flushed and renamed over the new paths (CommitBoth); after a stop or a
// failure at any step the files at the new paths are exactly as they were (or still missing), no
// temporary file is left, and NothingWritten says so. Both modes write identical files.
[[nodiscard]] BuildResult BuildLibrary(const BuildRequest& request, Progress* progress = nullptr);

}  // namespace vorl
