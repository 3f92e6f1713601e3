/*
 * Runs the vorl-wil program in a temporary folder and checks its build and merge commands by exit
 * code, printed text and the exact bytes of the library and index files. The expected bytes come
 * from the same records that made the input, through LibraryBytes and IndexBytes. In both tests a
 * successful run comes first and a refused one second, so the refused run meets finished files
 * that it must leave alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/export_tree_fixture.h"
#include "exchange/placement_file.h"
#include "support/run_program.h"
#include "support/run_wil.h"
#include "support/test_library.h"

namespace vorl {
namespace {

using test::Bytes;
using test::PatternRecord;
using test::TempDir;
using test::TestRecord;

using test::ReadText;
using test::RunResult;

using test::RunWil;

TEST(VorlWilBuild, BuildsFromATreeAndReportsAMissingBitmap) {
  TempDir dir;
  const std::string tree = dir.File("tree");
  const std::vector<TestRecord> records = {PatternRecord(3, 2, 1, -12, 7), PatternRecord(5, 1, 9)};
  for (int n = 0; n < 2; ++n) {
    test::WriteTreeImage(tree, 0, n, records[n], PlacementText(records[n].X, records[n].Y));
  }
  const std::string source = test::WriteSourceFiles(dir, 2);
  const std::string newLibrary = dir.File("new.wil");
  const std::string newIndex = dir.File("new.wix");

  // The number after the tree is the last image to build, not a count: 1 means images 0 and 1,
  // hence 2 images in the message.
  RunResult result = RunWil(dir, {"build", source, tree, "1", newLibrary, newIndex, "--fast"});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Out, "Build Complete! 2 images built.\n");
  EXPECT_EQ(result.Err, "");
  EXPECT_EQ(test::ReadFileBytes(newLibrary), test::LibraryBytes(2, records));
  EXPECT_EQ(test::ReadFileBytes(newIndex), test::IndexBytes(2, records));

  // Number 2 has no bitmap in the tree. The output paths are the same as before, so a build that
  // replaced them before it had read the whole tree would show in the byte checks below.
  result = RunWil(dir, {"build", source, tree, "2", newLibrary, newIndex});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Out, "");
  EXPECT_EQ(result.Err, "Error loading " + test::TreeBitmapPath(tree, 0, 2) +
                            "\nThe build did not finish, so no file was written or replaced: " +
                            newLibrary + " and " + newIndex + " are as they were.\n");
  // The files of the first build stay as they were.
  EXPECT_EQ(test::ReadFileBytes(newLibrary), test::LibraryBytes(2, records));
  EXPECT_EQ(test::ReadFileBytes(newIndex), test::IndexBytes(2, records));
}

TEST(VorlWilMerge, AppendsASameTypeLibraryAndRefusesAnotherType) {
  TempDir dir;
  const std::vector<TestRecord> open = {PatternRecord(2, 2, 1)};
  const std::vector<TestRecord> other = {PatternRecord(3, 1, 5, 4, 4), PatternRecord(0, 0)};
  const std::string library = test::WriteTestLibrary(dir.File("open.wil"), 1, open);
  test::WriteFileBytes(dir.File("open.wix"), test::IndexBytes(1, open));
  const std::string sameType = test::WriteTestLibrary(dir.File("same.wil"), 1, other);
  const std::string otherType = test::WriteTestLibrary(dir.File("type2.wil"), 2, other);
  // The expected result keeps the open library's image first and adds the other's two in their
  // order, the empty 0 x 0 one included: 1 + 2 = 3 images.
  std::vector<TestRecord> merged = open;
  merged.insert(merged.end(), other.begin(), other.end());

  RunResult result = RunWil(dir, {"merge", library, sameType});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Out,
            "Appended 2 images; the library now holds 3 images and its index file was updated.\n");
  EXPECT_EQ(test::ReadFileBytes(library), test::LibraryBytes(1, merged));
  EXPECT_EQ(test::ReadFileBytes(dir.File("open.wix")), test::IndexBytes(1, merged));

  result = RunWil(dir, {"merge", library, otherType});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Err,
            "The selected library is of type 2; only a library of the same type (1) can be "
            "appended.\n");
  // Compared with the merged bytes, not the first ones, since the successful merge above already
  // changed this file.
  EXPECT_EQ(test::ReadFileBytes(library), test::LibraryBytes(1, merged));
}

}  // namespace
}  // namespace vorl
