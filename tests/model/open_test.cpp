// Opening: another library is opened and walked beside the open one and replaces it only once it
// holds an image; a failure leaves the open library open, held and shown; the open library opened
// again is let go first; a library cut short opens with what it holds and says so; the page's walk
// in steps makes what the desktop's walk makes.
#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "library/library_walk.h"
#include "model_fixture.h"

namespace vorl::test {
namespace {

struct BadLibrary {
  const char* Name;
  std::function<void(const std::string& path)> Make;
  const char* Reason;  // the second line of "Error opening <path>"
};

void PrintTo(const BadLibrary& library, std::ostream* os) { *os << library.Name; }

class OpenFailureTest : public ModelTest, public ::testing::WithParamInterface<BadLibrary> {
 protected:
  // Opens the bad library (a file held by another program for the "held" case).
  OpenResult OpenBad(std::string& path) {
    path = FDir.File("bad.wil");
    GetParam().Make(path);
    if (std::string(GetParam().Name) == "held") {
      EXPECT_TRUE(FHolder.Open(path, FileMode::Read));
    }
    return OpenLibrary(FModel, path);
  }
  FileStream FHolder;
};

TEST_P(OpenFailureTest, SaysWhyAndOpensNothing) {
  std::string path;
  const OpenResult opened = OpenBad(path);
  EXPECT_FALSE(opened.Result);
  EXPECT_EQ(opened.Result.Message(), "Error opening " + path + "\n" + GetParam().Reason);
  EXPECT_FALSE(FModel.IsOpen());
  EXPECT_FALSE(FModel.HasLibrary());
  EXPECT_TRUE(FHeard.Take().empty());
}

TEST_P(OpenFailureTest, AfterALibraryKeepsItOpenHeldAndShown) {
  OpenWith(1, {PatternRecord(2, 2), PatternRecord(3, 3, 1, 4, 5)});
  FModel.Next();
  FHeard.Take();
  std::string path;
  const OpenResult opened = OpenBad(path);
  EXPECT_EQ(opened.Result.Message(), "Error opening " + path + "\n" + GetParam().Reason);
  EXPECT_TRUE(FHeard.Take().empty());
  EXPECT_EQ(FModel.LibraryFileName(), FPath);
  EXPECT_EQ(FModel.LastIndex(), 1);
  EXPECT_EQ(FModel.Current(), 2);
  EXPECT_EQ(FModel.Picture().Width(), 3);
  EXPECT_EQ(FModel.ShownPlacement(PlacementAxis::X), 4);
  EXPECT_TRUE(FModel.PrevEnabled());
  // Still edited through the model.
  EXPECT_TRUE(FModel.EditPlacement(PlacementAxis::X, -7).Written);
  EXPECT_EQ(ReadFileBytes(FPath),
            LibraryBytes(1, {PatternRecord(2, 2), PatternRecord(3, 3, 1, -7, 5)}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailureTest,
    ::testing::Values(
        BadLibrary{"missing", [](const std::string&) {}, "The file or its folder does not exist."},
        BadLibrary{"headerOnly",
                   [](const std::string& p) { WriteFileBytes(p, LibraryBytes(1, {})); },
                   "The file holds no image."},
        BadLibrary{"empty", [](const std::string& p) { WriteFileBytes(p, {}); },
                   "The file is too short to be a library (0 bytes; a library of type 1 has a "
                   "header of 1080 bytes)."},
        BadLibrary{"readOnly",
                   [](const std::string& p) {
                     WriteFileBytes(p, LibraryBytes(1, {PatternRecord(2, 2)}));
                     ::chmod(p.c_str(), 0444);
                   },
                   "Access is denied (the file or its folder is read-only or not yours)."},
        BadLibrary{
            "held",
            [](const std::string& p) { WriteFileBytes(p, LibraryBytes(1, {PatternRecord(2, 2)})); },
            "The file is in use by another program or another window."},
        BadLibrary{"folder", [](const std::string& p) { ::mkdir(p.c_str(), 0700); },
                   "It is a folder, not a file."}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ModelTest, OpeningShowsTheFirstImageAndAnnouncesIt) {
  const std::string path = WriteTestLibrary(FDir.File("lib.wil"), 2,
                                            {PatternRecord(4, 3, 1, 6, 7), PatternRecord(2, 2)});
  const OpenResult opened = OpenLibrary(FModel, path);
  ASSERT_TRUE(opened.Result);
  EXPECT_TRUE(opened.Notice.empty());
  EXPECT_EQ(FHeard.Take(), (std::vector<std::string>{"library", "current 0"}));
  EXPECT_EQ(FModel.LibraryType(), 2);
  EXPECT_EQ(FModel.LibraryFileName(), path);
  EXPECT_EQ(FModel.LastIndex(), 1);
  EXPECT_EQ(FModel.ScrollMaximum(), 1);
  EXPECT_EQ(FModel.Current(), 1);
  EXPECT_EQ(FModel.Position(), 0);
  EXPECT_FALSE(FModel.PrevEnabled());
  EXPECT_TRUE(FModel.NextEnabled());
  EXPECT_EQ(FModel.Picture().Width(), 4);
  EXPECT_EQ(FModel.ShownPlacement(PlacementAxis::Y), 7);
}

// The open library is held exclusively, also while another is opened beside it and after that one
// failed to open; the one that replaces it is held in its place, and it is free again.
TEST_F(ModelTest, TheOpenLibraryIsHeldUntilAnotherReplacesIt) {
  OpenWith(1, {PatternRecord(2, 2)});
  const auto held = [](const std::string& path) {
    FileStream other;
    return !other.Open(path, FileMode::Read).IsOk();
  };
  EXPECT_TRUE(held(FPath));
  EXPECT_FALSE(OpenLibrary(FModel, FDir.File("missing.wil")).Result);
  EXPECT_TRUE(held(FPath));
  const std::string second = WriteTestLibrary(FDir.File("second.wil"), 2, {PatternRecord(4, 1)});
  ASSERT_TRUE(FModel.Open(second));
  EXPECT_TRUE(held(FPath));
  EXPECT_TRUE(held(second));  // walked beside it, held already
  ASSERT_TRUE(FModel.WalkOpening(nullptr));
  ASSERT_TRUE(FModel.FinishOpen().Result);
  EXPECT_FALSE(held(FPath));
  EXPECT_TRUE(held(second));
  FModel.Close();
  EXPECT_FALSE(held(second));
}

// Opened and walked beside it, another library replaces the open one only when it has opened;
// the one that was open is let go.
TEST_F(ModelTest, AnotherLibraryReplacesTheOpenOneWhichIsFreeAgain) {
  OpenWith(1, {PatternRecord(2, 2), PatternRecord(3, 3)});
  FModel.Next();
  const std::string second = WriteTestLibrary(FDir.File("second.wil"), 2, {PatternRecord(4, 1)});
  ASSERT_TRUE(FModel.Open(second));
  // Meanwhile the open library is still open and shown.
  EXPECT_EQ(FModel.LibraryFileName(), FPath);
  EXPECT_EQ(FModel.Current(), 2);
  ASSERT_TRUE(FModel.WalkOpening(nullptr));
  EXPECT_EQ(FModel.LibraryFileName(), FPath);
  FHeard.Take();
  ASSERT_TRUE(FModel.FinishOpen().Result);
  EXPECT_EQ(FHeard.Take(), (std::vector<std::string>{"library", "current 0"}));
  EXPECT_EQ(FModel.LibraryFileName(), second);
  EXPECT_EQ(FModel.LibraryType(), 2);
  EXPECT_EQ(FModel.Current(), 1);
  EXPECT_TRUE(FModel.EmptyShown());  // its one record is a 4 × 1 placeholder
  EXPECT_FALSE(FModel.NextEnabled());
}

// The open library opened again is let go first (its own lock would refuse it): when it can no
// longer be opened, nothing is left open.
TEST_F(ModelTest, AFailedReopenOfTheOpenLibraryLeavesNoneOpen) {
  OpenWith(1, {PatternRecord(2, 2), PatternRecord(3, 3)});
  FModel.Next();
  WriteFileBytes(FPath, LibraryBytes(1, {}));  // cut to its header meanwhile
  FHeard.Take();
  const OpenResult opened = OpenLibrary(FModel, FPath);
  EXPECT_EQ(opened.Result.Message(), "Error opening " + FPath + "\nThe file holds no image.");
  EXPECT_EQ(FHeard.Take(), (std::vector<std::string>{"library", "current -1"}));
  EXPECT_FALSE(FModel.IsOpen());
  EXPECT_FALSE(FModel.Index().HoldsRecord(1));
  EXPECT_TRUE(FModel.Picture().Empty());
  EXPECT_EQ(FModel.Current(), 0);
  EXPECT_FALSE(FModel.PrevEnabled());
  EXPECT_FALSE(FModel.NextEnabled());
  FileStream other;
  EXPECT_TRUE(other.Open(FPath, FileMode::ReadWrite));
}

TEST_F(ModelTest, ReopeningTheOpenLibraryWorks) {
  OpenWith(1, {PatternRecord(2, 2), PatternRecord(3, 3)});
  FModel.Next();
  const OpenResult opened = OpenLibrary(FModel, FPath);
  ASSERT_TRUE(opened.Result) << opened.Result.Message();
  EXPECT_EQ(FModel.Current(), 1);
  EXPECT_FALSE(FModel.PrevEnabled());
}

// A library whose file ends inside an image opens with what the walk finds; the result says what
// is missing, in the words the user is told once.
TEST_F(ModelTest, ALibraryCutShortOpensAndTheResultSaysSo) {
  Bytes cut = LibraryBytes(2, {PatternRecord(4, 3, 1), PatternRecord(5, 5, 2)}, 55);
  cut.resize(cut.size() - 7);
  const std::string path = FDir.File("cut.wil");
  WriteFileBytes(path, cut);
  const OpenResult opened = OpenLibrary(FModel, path);
  ASSERT_TRUE(opened.Result);
  EXPECT_EQ(opened.Shortfall.CutImage, 1);
  EXPECT_EQ(opened.Notice, "The library file " + path +
                               " ends inside image 1, and its header counts 55 images: it may "
                               "have been cut short. Its images are shown as far as the file "
                               "holds them.");
  EXPECT_EQ(FModel.LastIndex(), 1);
  EXPECT_EQ(ReadFileBytes(path), cut);
}

// The page feeds the walk in steps, reading the file itself; it makes the index, the shown image
// and the messages of the desktop's walk, naming the file as the user knows it.
TEST_F(ModelTest, TheWalkInStepsOpensAsTheWholeWalkDoes) {
  std::vector<TestRecord> records;
  for (int i = 0; i < 300; ++i)
    records.push_back(PatternRecord(uint16_t(1 + i % 7), 3, uint8_t(i)));
  Bytes cut = LibraryBytes(1, records, 400);
  cut.resize(cut.size() - 2);
  const std::string path = FDir.File("stepped.wil");
  WriteFileBytes(path, cut);
  ViewerModel whole;
  const OpenResult wholeOpened = OpenLibrary(whole, path);
  ASSERT_TRUE(wholeOpened.Result);
  const LibraryIndex expected = whole.Index();
  whole.Close();

  ASSERT_TRUE(FModel.Open(path, "stepped.wil"));
  LibraryWalk* walk = FModel.OpeningWalk();
  ASSERT_NE(walk, nullptr);
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  while (walk->WantsBytes()) {
    std::vector<uint8_t> bytes(size_t(walk->WantedBytes()));
    std::fseek(file, long(walk->Position()), SEEK_SET);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    walk->Take(bytes.data(), int64_t(got));
  }
  std::fclose(file);
  const OpenResult opened = FModel.FinishOpen();
  ASSERT_TRUE(opened.Result);
  EXPECT_EQ(FModel.Index().LastIndex, expected.LastIndex);
  EXPECT_EQ(FModel.Index().Offsets, expected.Offsets);
  EXPECT_EQ(FModel.Index().Widths, expected.Widths);
  EXPECT_EQ(opened.Shortfall.CutImage, wholeOpened.Shortfall.CutImage);
  EXPECT_EQ(opened.Notice.find(path), std::string::npos);
  EXPECT_EQ(opened.Notice.rfind("The library file stepped.wil ", 0), 0u) << opened.Notice;
  EXPECT_EQ(FModel.Current(), 1);
}

TEST_F(ModelTest, AFailureNamesTheFileAsTheUserKnowsIt) {
  const std::string path = FDir.File("mounted.wil");
  WriteFileBytes(path, LibraryBytes(1, {}));
  ASSERT_TRUE(FModel.Open(path, "picked.wil"));
  ASSERT_TRUE(FModel.WalkOpening(nullptr));
  EXPECT_EQ(FModel.FinishOpen().Result.Message(),
            "Error opening picked.wil\nThe file holds no image.");
  EXPECT_EQ(FModel.Open(FDir.File("gone.wil"), "gone.wil").Message(),
            "Error opening gone.wil\nThe file or its folder does not exist.");
}

// An opening that was never walked opens nothing.
TEST_F(ModelTest, AnOpeningNotWalkedOpensNothing) {
  const std::string path = WriteTestLibrary(FDir.File("lib.wil"), 1, {PatternRecord(2, 2)});
  ASSERT_TRUE(FModel.Open(path));
  EXPECT_FALSE(FModel.FinishOpen().Result);
  EXPECT_FALSE(FModel.IsOpen());
  EXPECT_FALSE(FModel.FinishOpen().Result);  // nothing being opened any more
}

TEST_F(ModelTest, ClosingLetsGoAndShowsNothing) {
  OpenWith(1, {PatternRecord(2, 2), PatternRecord(3, 3)});
  FModel.Next();
  FHeard.Take();
  FModel.Close();
  EXPECT_EQ(FHeard.Take(), (std::vector<std::string>{"library", "current -1"}));
  EXPECT_FALSE(FModel.IsOpen());
  EXPECT_TRUE(FModel.Picture().Empty());
  EXPECT_EQ(FModel.Position(), 0);
  EXPECT_TRUE(FModel.LibraryFileName().empty());
  FileStream other;
  EXPECT_TRUE(other.Open(FPath, FileMode::ReadWrite));
  FModel.Close();
  EXPECT_TRUE(FHeard.Take().empty());
}

// A library deleted or replaced under its name since it was opened is closed before a command
// opens its path again, and the user is told.
TEST_F(ModelTest, ALibraryNoLongerAtItsPathIsClosed) {
  OpenWith(1, {PatternRecord(2, 2)});
  EXPECT_TRUE(FModel.CheckStillAtItsPath());
  ASSERT_EQ(std::rename(FPath.c_str(), FDir.File("moved.wil").c_str()), 0);
  WriteTestLibrary(FPath, 1, {PatternRecord(2, 2)});
  const Status still = FModel.CheckStillAtItsPath();
  EXPECT_EQ(still.Message(), "The library file " + FPath +
                                 " was deleted or replaced since it was opened.\n\nOpen it again "
                                 "with File > Open.");
  EXPECT_FALSE(FModel.IsOpen());
  EXPECT_EQ(FHeard.Take(), (std::vector<std::string>{"library", "current -1"}));
}

}  // namespace
}  // namespace vorl::test
