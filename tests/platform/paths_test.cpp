/*
 * Checks how paths are split into folder and base name, where the configuration folder is found,
 * and how folders are created and told from files. The splitting tests only handle strings; the
 * configuration test sets environment variables for a scope, and the rest work in a temporary
 * folder of their own.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include "scoped_env.h"
#include "support/temp_dir.h"

namespace vorl {
namespace {

// The folder is everything up to and including the last slash, or empty without one, so folder
// plus file name gives the path again.
TEST(PathsTest, GetFileFolderKeepsTheTrailingSeparator) {
  struct Case {
    const char* Path;
    const char* Folder;
  };
  const Case cases[] = {
      {"/work/a.bmp", "/work/"},
      {"a.bmp", ""},
      {"/work/", "/work/"},
      {"/a.bmp", "/"},
      {"/work/Placements/000001.txt", "/work/Placements/"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetFileFolder(c.Path), c.Folder) << c.Path;
  }
}

// Four characters go whatever they are, with no search for a dot: picture.jpeg keeps its dot,
// readme becomes re, and a name of four characters or fewer becomes empty.
TEST(PathsTest, GetFileBaseNameDropsTheLastFourCharactersOfTheName) {
  struct Case {
    const char* Path;
    const char* BaseName;
  };
  const Case cases[] = {
      {"/work/000123.bmp", "000123"},
      {"/work/picture.jpeg", "picture."},
      {"/work/readme", "re"},
      {"/work/a.b", ""},
      {"/work/a.bmp", "a"},
      {"/work/.bmp", ""},  // exactly four characters
      {"/work/", ""},
      {"shot.bitmap", "shot.bi"},
      {"/dir.with.dots/x.bmp", "x"},  // only the name counts, not the folder
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetFileBaseName(c.Path), c.BaseName) << c.Path;
  }
}

TEST(PathsTest, ConfigHomeTakesOnlyAnAbsoluteXdgConfigHome) {
  // Set for the whole test, so the two fallback results do not depend on the account that runs it.
  test::ScopedEnv home("HOME", "/home/someone");
  {
    test::ScopedEnv config("XDG_CONFIG_HOME", "/elsewhere/config");
    EXPECT_EQ(ConfigHome(), "/elsewhere/config");
  }
  {
    test::ScopedEnv config("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(ConfigHome(), "/home/someone/.config");
  }
  {
    test::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(ConfigHome(), "/home/someone/.config");
  }
}

TEST(PathsTest, CreateFoldersMakesEveryMissingParent) {
  test::TempDir dir;
  const std::string nested = dir.File("one/two/three");
  // Makes sure the parent is really missing, or the checks below would prove nothing.
  EXPECT_FALSE(FolderExists(dir.File("one")));

  EXPECT_TRUE(CreateFolders(nested));
  EXPECT_TRUE(FolderExists(dir.File("one")));
  EXPECT_TRUE(FolderExists(dir.File("one/two")));
  EXPECT_TRUE(FolderExists(nested));
  EXPECT_TRUE(CreateFolders(nested)) << "an existing folder counts as created";
  // A trailing slash is accepted, and here only the last part is new.
  EXPECT_TRUE(CreateFolders(dir.File("one/two/four/")));
  EXPECT_TRUE(FolderExists(dir.File("one/two/four")));
  EXPECT_FALSE(CreateFolders(""));
}

TEST(PathsTest, CreateFoldersFailsWhereAFileStandsInTheWay) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("blocker"), {1, 2, 3});
  EXPECT_FALSE(CreateFolders(dir.File("blocker/below")));
  // An existing file is a failure, unlike the existing folder that CreateFolders accepts in the
  // test before.
  EXPECT_FALSE(CreateFolder(dir.File("blocker")));
  EXPECT_TRUE(FileExists(dir.File("blocker")));
}

// Each function must say no to the other kind, so neither can stand for a plain test of existence.
TEST(PathsTest, FileExistsAndFolderExistsTellFilesFromFolders) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("file.bin"), {0});
  ASSERT_TRUE(CreateFolder(dir.File("folder")));

  EXPECT_TRUE(FileExists(dir.File("file.bin")));
  EXPECT_FALSE(FolderExists(dir.File("file.bin")));
  EXPECT_TRUE(FolderExists(dir.File("folder")));
  EXPECT_FALSE(FileExists(dir.File("folder")));
  EXPECT_FALSE(FileExists(dir.File("missing")));
  EXPECT_FALSE(FolderExists(dir.File("missing")));
}

}  // namespace
}  // namespace vorl
