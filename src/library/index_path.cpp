/*
 * Finds the index file beside a library and detects when that index is the library itself.
 * IndexPathOf first derives a name from the library's path and takes it if such a file exists.
 * Otherwise it lists the folder for names that differ only in the case of the extension, and falls
 * back to the derived name. CheckIndexIsNotTheLibrary compares the two paths as text and then as
 * files on disk.
 */
#include "library/index_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/paths.h"

namespace vorl {

namespace {

constexpr char kIndexExtension[] = "wix";

bool EqualIgnoringCase(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// "wix" with each letter in the case of the library's letter at the same place.
std::string DerivedPath(const std::string& libraryPath) {
  // A path shorter than three characters has no stem, so "ab" is replaced whole and gives "wix";
  // the loop's second bound stops it at the end of such a path.
  const size_t stem = libraryPath.size() < 3 ? 0 : libraryPath.size() - 3;
  std::string path = libraryPath.substr(0, stem) + kIndexExtension;
  for (size_t i = 0; i < 3 && stem + i < libraryPath.size(); ++i) {
    if (std::isupper(static_cast<unsigned char>(libraryPath[stem + i])) != 0) {
      path[stem + i] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[stem + i])));
    }
  }
  return path;
}

// The names in folder that equal name but for the case of its last three characters, sorted.
std::vector<std::string> NamesDifferingInExtensionCase(const std::string& folder,
                                                       const std::string& name) {
  std::vector<std::string> found;
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return found;
  // Needs a name of at least three characters, or the subtraction wraps; IndexPathOf returns
  // before calling with a shorter one.
  const size_t stem = name.size() - 3;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string candidate = entry->d_name;
    if (candidate.size() != name.size() || candidate.compare(0, stem, name, 0, stem) != 0) continue;
    if (std::equal(candidate.begin() + static_cast<std::ptrdiff_t>(stem), candidate.end(),
                   name.begin() + static_cast<std::ptrdiff_t>(stem), EqualIgnoringCase)) {
      found.push_back(candidate);
    }
  }
  ::closedir(listing);
  // readdir gives names in no set order. Sorted by byte value, "Items.WIX" comes before
  // "Items.wix", so the choice does not depend on the listing.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::string IndexPathOf(const std::string& libraryPath) {
  std::string derived = DerivedPath(libraryPath);
  if (FileExists(derived)) return derived;
  const std::string folder = GetFileFolder(derived);
  // This cut and the joins below add no separator, so they rely on the folder keeping its trailing
  // one.
  const std::string name = derived.substr(folder.size());
  if (name.size() < 3) return derived;
  for (const std::string& candidate : NamesDifferingInExtensionCase(folder, name)) {
    if (FileExists(folder + candidate)) return folder + candidate;
  }
  return derived;
}

Status CheckIndexIsNotTheLibrary(const std::string& libraryPath, const std::string& indexPath) {
  struct stat library {};
  struct stat index {};
  const bool sameName = indexPath == libraryPath;
  // stat follows links, and an inode number is unique only within its device, hence both are
  // compared. An index that does not exist fails stat and so passes.
  const bool sameFile = ::stat(libraryPath.c_str(), &library) == 0 &&
                        ::stat(indexPath.c_str(), &index) == 0 && library.st_dev == index.st_dev &&
                        library.st_ino == index.st_ino;
  // Tested before sameFile, since an existing library with its index's name is also the same file,
  // and would get the text about a link.
  if (sameName) {
    return Status(StatusCode::Refused,
                  "The library " + libraryPath +
                      " has the name of its own index file: a library's index file is named as "
                      "the library with \"wix\" for its last three letters. Give the library a "
                      "name that ends in .wil.");
  }
  if (sameFile) {
    return Status(StatusCode::Refused, "The index file " + indexPath + " beside the library " +
                                           libraryPath + " is the library file itself (a link).");
  }
  return Status::Ok();
}

}  // namespace vorl
