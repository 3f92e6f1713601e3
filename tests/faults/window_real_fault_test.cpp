// Real faults at the window: another instance holding the library, and the library deleted or
// replaced on disk while the window has it open.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "builder/ufrmBuildNewLibrary.h"
#include "colour/colour_panel.h"
#include "colour/ufrmColourReplace.h"
#include "faults/window_scene.h"
#include "library/library_file.h"
#include "library/library_format.h"
#include "library/placement_edit.h"
#include "platform/little_endian.h"

namespace vorl::test {
namespace {

std::vector<TestRecord> Records() {
  return {PatternRecord(6, 4, 1, 3, -2), PatternRecord(5, 3, 7, -4, 6), PatternRecord(2, 2, 9)};
}

// Another library laid out differently: the window's index does not fit it.
std::vector<TestRecord> OtherRecords() {
  return {PatternRecord(1, 1, 1), PatternRecord(9, 9, 1, 11, 11), PatternRecord(3, 7, 1)};
}

int16_t PlacementXAt(const Bytes& library, int64_t recordOffset) {
  const auto at = static_cast<size_t>(recordOffset) + 4;
  return static_cast<int16_t>(LoadLE<uint16_t>(&library[at]));
}

TEST(SecondInstance, TheWindowCannotOpenAHeldLibraryAndTheHolderKeepsWorking) {
  WindowScene s(1);
  const std::string path = WriteTestLibrary(s.File("lib.wil"), 1, Records());
  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other instance: holds the library as the window would, then edits it once told to.
    FileStream held;
    int type = 0;
    const bool opened = OpenLibraryStream(path, FileMode::ReadWrite, held, type).IsOk();
    const char answer = opened ? '1' : '0';
    (void)!::write(ready[1], &answer, 1);
    char token = 0;
    (void)!::read(go[0], &token, 1);
    const bool edited = opened && WritePlacementField(held, 1080, PlacementAxis::X, 42).IsOk();
    ::_exit(edited ? 0 : 1);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, '1') << "the other instance could not open the library";

  s.Ui.FileAnswers.push_back(QString::fromStdString(path));
  s.Window = std::make_unique<TfrmImageViewer>(s.Ui);
  s.Window->FormActivate();
  const std::vector<std::string> errors = s.Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            "Error opening " + path + "\nThe file is in use by another program or another window.");
  EXPECT_FALSE(s.Window->Session().IsOpen());

  (void)!::write(go[1], "g", 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder could not write";
  EXPECT_EQ(PlacementXAt(ReadFileBytes(path), 1080), 42);
  for (const int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

// The commands that hand the library's path on: each must notice that the path no longer leads
// to the file the window's index describes.
struct HandOff {
  const char* Name;
  std::function<void(WindowScene&)> Run;
};

const HandOff kHandOffs[] = {
    {"Colour Replace",
     [](WindowScene& s) {
       s.WhileShown<TfrmColourReplace>("mnuColourReplace", [](TfrmColourReplace& dialog) {
         dialog.PanelDragDrop(dialog.SwapPanel(1), dialog.SourcePanel(9));
         dialog.btnChangeClick();
       });
     }},
    {"Build New Library",
     [](WindowScene& s) {
       s.WhileShown<TfrmBuildNewLibrary>("mnuBuildNewLibrary",
                                         [](TfrmBuildNewLibrary& dialog) { dialog.reject(); });
     }},
    {"Merge",
     [](WindowScene& s) {
       WriteTestLibrary(s.File("extra.wil"), 1, {PatternRecord(2, 2, 1)});
       s.Ui.FileAnswers.push_back(QString::fromStdString(s.File("extra.wil")));
       s.Ui.YesNoAnswers.push_back(true);
       s.Trigger("mnuMerge");
     }},
};

// What happens to each way the name can change under the window.
enum class Change { Deleted, Replaced };

TEST(ChangedOnDisk, SteppingAndEditingGoOnAndTheHandOffsStopWithoutTouchingAnotherFile) {
  for (const Change change : {Change::Deleted, Change::Replaced}) {
    for (const HandOff& handOff : kHandOffs) {
      SCOPED_TRACE(std::string(change == Change::Deleted ? "deleted, " : "replaced, ") +
                   handOff.Name);
      WindowScene s(1);
      s.Open(Records());
      ASSERT_TRUE(s.Window->Session().IsOpen());
      const std::string path = s.File("lib.wil");
      Bytes replacement;
      if (change == Change::Deleted) {
        ASSERT_EQ(std::remove(path.c_str()), 0);
      } else {
        replacement = LibraryBytes(1, OtherRecords());
        WriteFileBytes(s.File("new.wil"), replacement);
        ASSERT_EQ(std::rename(s.File("new.wil").c_str(), path.c_str()), 0);
      }

      // Stepping reads the file the window holds (its inode lives on while it is open).
      s.Click("btnNext");
      EXPECT_EQ(s.Window->Session().Current(), 2);
      EXPECT_EQ(s.Window->Session().Picture().Width(), 5);
      // A placement edit goes to the held file too: the user's edit does not reach the new one.
      s.Ui.Answer("7");
      s.Click("sbEditX");
      EXPECT_TRUE(s.Errors().empty());
      if (change == Change::Replaced) {
        EXPECT_EQ(ReadFileBytes(path), replacement);
      }

      handOff.Run(s);
      EXPECT_TRUE(s.Said("was deleted or replaced since it was opened"));
      EXPECT_TRUE(s.Said("Open it again with File > Open"));
      EXPECT_FALSE(s.Window->Session().IsOpen());
      // Nothing uses the old index on whatever the name leads to now.
      s.Ui.Answer("9");
      s.Click("sbEditX");
      if (change == Change::Replaced) {
        EXPECT_EQ(ReadFileBytes(path), replacement);
      } else {
        EXPECT_FALSE(PathExists(path));
      }
    }
  }
}

}  // namespace
}  // namespace vorl::test
