#pragma once

#include <cstdint>
#include <string>

namespace vorl {

// The six-character file name of an image number, without extension: the decimal text (with "-"
// for a negative number) padded with "0" in front to six characters. The zeros go in front of the
// sign (-5 gives "0000-5"); texts of six or more characters are kept whole.
std::string FormatFileName(int32_t number);

// Where the placement file of a bitmap at bitmapPath lies: the "Placements" subfolder of the
// bitmap's folder, named like the bitmap without its last four characters, plus ".txt"
// ("/work/000123.bmp" → "/work/Placements/000123.txt", "shot.bitmap" → "Placements/shot.bi.txt").
std::string PlacementFilePath(const std::string& bitmapPath);

// The folder that holds a bitmap's placement file, without a trailing separator.
std::string PlacementFolder(const std::string& bitmapPath);

// folder + "/" + name, without doubling the separator when folder already ends with one (the root
// "/"). An empty folder gives "/" + name, so callers must refuse an empty folder themselves.
std::string JoinPath(const std::string& folder, const std::string& name);

// The numbering of the folders of an export tree, shared by its writer and its reader. The images
// of a range are taken in order; a range of at most 32,766 images lies wholly in folder 0, a
// larger one puts image k (counted from 0) in folder k div 255.
class ExportFolderCounter {
 public:
  static constexpr int64_t kMaxSingleFolderImages = 32766;
  static constexpr int kImagesPerFolder = 255;

  // imageCount is the number of images of the range (last - first + 1); zero or less is an empty
  // range.
  explicit ExportFolderCounter(int64_t imageCount) : FSplit(imageCount > kMaxSingleFolderImages) {}

  // Moves on to the next image of the range (call it once per image, first image included).
  // Returns true when that image opens a new folder after folder 0, which the writer then creates.
  bool Next() {
    if (!FSplit) return false;
    if (++FInFolder > kImagesPerFolder) {
      ++FFolder;
      FInFolder = 1;
      return true;
    }
    return false;
  }

  // The folder of the image of the last Next() (0 before the first).
  int Folder() const { return FFolder; }

 private:
  bool FSplit;
  int FFolder = 0;
  int FInFolder = 0;
};

}  // namespace vorl
