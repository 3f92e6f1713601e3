/*
 * Checks how the path of an index file is derived from a library's path and from what lies in its
 * folder, and that a library which would serve as its own index is refused. Each case builds its
 * files in a fresh temporary folder, so nothing left by one case can be picked up by the next.
 */
#include "library/index_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vorl {
namespace {

using test::TempDir;

TEST(IndexPath, FoundBesideTheLibraryWhateverTheCaseOfItsExtension) {
  struct Case {
    const char* Library;
    std::vector<const char*> Existing;  // files in the folder besides the library
    const char* Expected;
  };
  const Case cases[] = {
      {"Items.wil", {"Items.wix"}, "Items.wix"},
      {"ITEMS.WIL", {"ITEMS.WIX"}, "ITEMS.WIX"},
      {"ITEMS.WIL", {"ITEMS.wix"}, "ITEMS.wix"},
      {"Items.wil", {"Items.WiX"}, "Items.WiX"},
      // The exact-case name comes first when both exist.
      {"Items.wil", {"Items.WIX", "Items.wix"}, "Items.wix"},
      {"ITEMS.WIL", {"ITEMS.wix", "ITEMS.WIX"}, "ITEMS.WIX"},
      // Only the extension's case may differ.
      {"Items.wil", {"ITEMS.wix", "items.wix"}, "Items.wix"},
      // Nothing beside it: a new index keeps the case of the library's name.
      {"Items.wil", {}, "Items.wix"},
      {"ITEMS.WIL", {}, "ITEMS.WIX"},
      {"Items.Wil", {}, "Items.Wix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Library);
    TempDir dir;
    test::WriteFileBytes(dir.File(c.Library), {1});
    // Cases with two names differing only in case need a file system that keeps such names apart;
    // otherwise the second write would land in the first file.
    for (const char* name : c.Existing) test::WriteFileBytes(dir.File(name), {2});
    EXPECT_EQ(IndexPathOf(dir.File(c.Library)), dir.File(c.Expected));
  }
}

TEST(IndexPath, AFolderWithTheIndexNameIsNotTaken) {
  TempDir dir;
  // As a regular file this name would be the answer; as a folder it is passed over, and the result
  // is the name a new index would get.
  ASSERT_EQ(::mkdir(dir.File("Items.WIX").c_str(), 0700), 0);
  EXPECT_EQ(IndexPathOf(dir.File("Items.wil")), dir.File("Items.wix"));
}

TEST(IndexPath, ALibraryThatIsItsOwnIndexIsRefusedSayingSo) {
  struct Case {
    const char* Library;
    const char* Link;  // a link beside it, to the library, when not null
    // Each @ stands for the temporary folder's path, known only at run time. An empty message
    // means the check passes.
    std::string Message;
  };
  const Case cases[] = {
      {"Items.wil", nullptr, ""},
      {"Items.wix", nullptr,
       "The library @Items.wix has the name of its own index file: a library's index file is "
       "named as the library with \"wix\" for its last three letters. Give the library a name "
       "that ends in .wil."},
      {"ITEMS.WIX", nullptr,
       "The library @ITEMS.WIX has the name of its own index file: a library's index file is "
       "named as the library with \"wix\" for its last three letters. Give the library a name "
       "that ends in .wil."},
      {"Items.wil", "Items.wix",
       "The index file @Items.wix beside the library @Items.wil is the library file itself (a "
       "link)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Library);
    TempDir dir;
    const std::string library = dir.File(c.Library);
    test::WriteFileBytes(library, {1});
    if (c.Link != nullptr) {
      // The two names differ here, so comparing paths would not reveal that they lead to one file.
      ASSERT_EQ(::symlink(library.c_str(), dir.File(c.Link).c_str()), 0);
    }
    const Status checked = CheckIndexIsNotTheLibrary(library, IndexPathOf(library));
    std::string expected = c.Message;
    // The search restarts from the beginning after each replacement, so it ends only if the
    // folder's path holds no @ itself. The link case has two to replace.
    for (size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@')) {
      expected.replace(at, 1, dir.File(""));
    }
    EXPECT_EQ(checked.Message(), expected);
    EXPECT_EQ(checked.Code(), expected.empty() ? StatusCode::Ok : StatusCode::Refused);
  }
}

}  // namespace
}  // namespace vorl
