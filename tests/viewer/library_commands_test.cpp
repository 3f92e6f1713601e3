// Commands that hand the library to a dialog: Colour Replace, Build New Library, Merge.
#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "builder/ufrmBuildNewLibrary.h"
#include "colour/colour_panel.h"
#include "colour/ufrmColourReplace.h"
#include "exchange/export_image.h"
#include "platform/file_stream.h"
#include "platform/paths.h"
#include "support/picture_tools.h"
#include "viewer/viewer_fixture.h"

namespace vorl::test {
namespace {

using Kind = ScriptedUiServices::MessageKind;

class LibraryCommandsTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    // The preview file goes to the current folder: keep it in the test's own.
    FOldFolder = std::filesystem::current_path();
    std::filesystem::current_path(FDir.Path());
  }
  void TearDown() override {
    FWindow.reset();
    std::filesystem::current_path(FOldFolder);
  }
  // Runs `inside` on the modal dialog of type T as soon as the command shows it.
  template <typename T>
  bool WhileShown(const char* action, const std::function<void(T&)>& inside) {
    bool shown = false;
    QTimer::singleShot(0, [&] {
      if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
        shown = true;
        inside(*dialog);
      }
    });
    FWindow->findChild<QAction*>(action)->trigger();
    return shown;
  }
  std::vector<TestRecord> Records() {
    TestRecord a = PatternRecord(3, 2, 1);
    TestRecord b = PatternRecord(2, 2, 0);
    TestRecord c = PatternRecord(4, 1, 1);
    return {a, b, c, PatternRecord(5, 5, 2)};
  }
  // Exports every image of the open library into dir/tree, as Export Range does.
  std::string ExportTree(int last) {
    FUi.Answer("0");
    FUi.Answer(QString::number(last));
    FUi.Answer("0");
    std::string tree = FDir.File("tree");
    EXPECT_TRUE(CreateFolder(tree));
    FUi.FolderAnswers.push_back(QString::fromStdString(tree));
    FWindow->findChild<QAction*>("mnuExportRange")->trigger();
    EXPECT_EQ(FUi.Texts().back(), "Export Complete!");
    return tree;
  }
  std::filesystem::path FOldFolder;
};

// Every way out of a dialog: Escape, Cancel, the close box, and a plain reject.
void TryEveryWayOut(QDialog& dialog) {
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&dialog, &escape);
  dialog.findChild<QPushButton*>("btnCancel")->click();
  dialog.close();
  dialog.reject();
}

TEST_F(LibraryCommandsTest, ColourReplaceRewritesAndShowsTheImageAgainFromTheFile) {
  OpenWith(1, Records());
  ASSERT_EQ(FWindow->Session().Picture().Pixel(0, 1), 1);  // bottom row, first pixel
  const bool shown = WhileShown<TfrmColourReplace>("mnuColourReplace", [&](TfrmColourReplace& d) {
    // The session keeps holding the library while the dialog is open: the rewrite goes through it.
    FileStream probe;
    EXPECT_FALSE(probe.Open(FLibraryPath, FileMode::Read).IsOk());
    EXPECT_TRUE(FWindow->Session().IsOpen());
    EXPECT_EQ(d.findChild<QLineEdit*>("edtEndImage")->text(), "3");
    d.PanelDragDrop(d.SwapPanel(1), d.SourcePanel(9));
    d.btnChangeClick();
  });
  EXPECT_TRUE(shown);
  EXPECT_TRUE(FUi.Messages.empty());
  EXPECT_EQ(Shown(), 0);
  EXPECT_EQ(FWindow->Session().Picture().Pixel(0, 1), 9);
  EXPECT_TRUE(std::filesystem::exists(FConfig.File("vorl-image-viewer/preview.bmp")));
  EXPECT_FALSE(std::filesystem::exists(FDir.File("preview.bmp")));  // not the current folder
  // Every pixel byte 1 became 9; headers kept their bytes (the test header pattern holds 1s too).
  Bytes expected = LibraryBytes(1, Records());
  const std::vector<int64_t> offsets = RecordOffsets(1, Records());
  const std::vector<TestRecord> records = Records();
  for (size_t r = 0; r < records.size(); ++r) {
    for (size_t k = 0; k < records[r].Pixels.size(); ++k) {
      uint8_t& byte = expected[static_cast<size_t>(offsets[r] + 8) + k];
      if (byte == 1) byte = 9;
    }
  }
  EXPECT_EQ(ReadFileBytes(FLibraryPath), expected);
  // The window holds the library again: a placement edit reaches the file.
  FUi.Answer("7");
  Click("sbEditX");
  EXPECT_EQ(Text("lbl1"), "Placement X : 7");
}

TEST_F(LibraryCommandsTest, ColourReplaceCancelledStillReopens) {
  OpenWith(2, Records());
  const Bytes before = ReadFileBytes(FLibraryPath);
  EXPECT_TRUE(WhileShown<TfrmColourReplace>("mnuColourReplace",
                                            [](TfrmColourReplace& d) { d.btnCancelClick(); }));
  EXPECT_TRUE(FWindow->Session().IsOpen());
  EXPECT_EQ(ReadFileBytes(FLibraryPath), before);
  EXPECT_EQ(Shown(), 0);
}

TEST_F(LibraryCommandsTest, BuildReadsTheOpenLibraryThroughTheSessionWhichKeepsHoldingIt) {
  // A true-colour picture makes the build read the open library's records as well (the index a
  // repeated colour keeps), not its header alone.
  const std::vector<TestRecord> records = Records();
  OpenWith(1, records);
  WriteFileBytes(FDir.File("lib.wix"), IndexBytes(1, records));
  const std::string tree = ExportTree(3);
  const RunResult saved = RunPillow(FDir, R"(
import os, sys
from PIL import Image
Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2])
os.remove(sys.argv[1])
)",
                                    {tree + "/0/000001.bmp", tree + "/0/000001.png"});
  ASSERT_EQ(saved.ExitCode, 0) << saved.Err;
  const int shown = Shown();
  const Bytes before = ReadFileBytes(FLibraryPath);
  FUi.Messages.clear();
  // At every safe point of the build: the library is open in the session and held (no other open
  // of it succeeds), and the main window still shows its image.
  int safePoints = 0;
  AtSafePoints([&] {
    ++safePoints;
    FileStream thief;
    EXPECT_FALSE(thief.Open(FLibraryPath, FileMode::Read).IsOk());
    EXPECT_TRUE(FWindow->Session().IsOpen());
    EXPECT_EQ(Shown(), shown);
  });
  FUi.FolderAnswers.push_back(QString::fromStdString(tree));
  FUi.MapColoursAnswers.push_back({true, false});
  FUi.PreviewAnswers.push_back(true);
  WhileShown<TfrmBuildNewLibrary>("mnuBuildNewLibrary", [&](TfrmBuildNewLibrary& d) {
    d.sbImageFolderClick();
    d.btnBuildClick();
  });
  AtSafePoints(nullptr);
  EXPECT_GT(safePoints, 0);
  ASSERT_FALSE(FUi.Messages.empty());
  EXPECT_TRUE(FUi.Messages.back().Text.startsWith("Build Complete!"))
      << FUi.Texts().join("|").toStdString();
  EXPECT_TRUE(std::filesystem::exists(FDir.File("lib1.wil")));
  // Nothing was let go or reopened: the same library, index and image, and edits still reach it.
  EXPECT_TRUE(FWindow->Session().IsOpen());
  EXPECT_EQ(ReadFileBytes(FLibraryPath), before);
  EXPECT_EQ(Shown(), shown);
  EXPECT_EQ(FWindow->Session().Index().LastIndex, 3);
  FUi.Answer("7");
  Click("sbEditX");
  EXPECT_EQ(Text("lbl1"), "Placement X : 7");
}

TEST_F(LibraryCommandsTest, ABuildOntoTheOpenLibraryOrItsIndexIsRefusedAndLeavesItOpen) {
  const std::vector<TestRecord> records = Records();
  OpenWith(1, records);
  WriteFileBytes(FDir.File("lib.wix"), IndexBytes(1, records));
  const std::string tree = ExportTree(3);
  const Bytes library = ReadFileBytes(FLibraryPath);
  const Bytes index = ReadFileBytes(FDir.File("lib.wix"));
  const struct {
    std::string Wil;
    std::string Wix;
  } cases[] = {{FLibraryPath, FDir.File("new.wix")}, {FDir.File("new.wil"), FDir.File("lib.wix")}};
  for (const auto& c : cases) {
    FUi.Messages.clear();
    FUi.FolderAnswers.push_back(QString::fromStdString(tree));
    FUi.YesNoAnswers.push_back(true);  // replace the existing file
    WhileShown<TfrmBuildNewLibrary>("mnuBuildNewLibrary", [&](TfrmBuildNewLibrary& d) {
      d.sbImageFolderClick();
      d.findChild<QLineEdit*>("edtWIL")->setText(QString::fromStdString(c.Wil));
      d.findChild<QLineEdit*>("edtWIX")->setText(QString::fromStdString(c.Wix));
      d.btnBuildClick();
    });
    ASSERT_FALSE(FUi.Messages.empty()) << c.Wil;
    EXPECT_EQ(FUi.Messages.back().Kind, Kind::Error) << c.Wil;
    EXPECT_TRUE(FUi.Messages.back().Text.contains("is the same file as the source")) << c.Wil;
    EXPECT_EQ(ReadFileBytes(FLibraryPath), library) << c.Wil;
    EXPECT_EQ(ReadFileBytes(FDir.File("lib.wix")), index) << c.Wil;
    EXPECT_FALSE(std::filesystem::exists(FDir.File("new.wil")));
    EXPECT_FALSE(std::filesystem::exists(FDir.File("new.wix")));
    EXPECT_TRUE(FWindow->Session().IsOpen()) << c.Wil;
    EXPECT_TRUE(Enabled("btnPrev")) << c.Wil;
  }
}

TEST_F(LibraryCommandsTest, BuildNewLibraryFromAnExportedTreeGivesTheSameLibrary) {
  const std::vector<TestRecord> records = Records();
  OpenWith(2, records);
  WriteFileBytes(FDir.File("lib.wix"), IndexBytes(2, records));
  // Export every image as the range command does.
  FUi.Answer("0");
  FUi.Answer("3");
  FUi.Answer("0");
  ASSERT_TRUE(CreateFolder(FDir.File("tree")));
  FUi.FolderAnswers.push_back(QString::fromStdString(FDir.File("tree")));
  FWindow->findChild<QAction*>("mnuExportRange")->trigger();
  ASSERT_EQ(FUi.Texts().back(), "Export Complete!");

  FUi.FolderAnswers.push_back(QString::fromStdString(FDir.File("tree")));
  const bool shown =
      WhileShown<TfrmBuildNewLibrary>("mnuBuildNewLibrary", [&](TfrmBuildNewLibrary& d) {
        EXPECT_EQ(d.findChild<QLineEdit*>("edtWIL")->text(), "lib1.wil");
        EXPECT_EQ(d.findChild<QLineEdit*>("edtEndImage")->text(), "3");
        EXPECT_TRUE(d.findChild<QCheckBox*>("cbOriginalWIX")->isChecked());
        d.sbImageFolderClick();
        EXPECT_EQ(d.findChild<QLineEdit*>("edtImageFolder")->text(),
                  QString::fromStdString(FDir.File("tree/")));
        d.btnBuildClick();
      });
  EXPECT_TRUE(shown);
  EXPECT_EQ(FUi.Texts().back(), "Build Complete!");
  EXPECT_EQ(FUi.Beeps, 2);  // "Export Complete!" and "Build Complete!"
  EXPECT_EQ(ReadFileBytes(FDir.File("lib1.wil")), LibraryBytes(2, records));
  EXPECT_EQ(ReadFileBytes(FDir.File("lib1.wix")), IndexBytes(2, records));
  EXPECT_TRUE(FWindow->Session().IsOpen());
}

TEST_F(LibraryCommandsTest, UpperCasePairsBuildAndMergeWithTheirOwnIndex) {
  // Files copied from other systems: ITEMS.WIL with ITEMS.WIX beside it.
  const std::vector<TestRecord> records = Records();
  OpenWith(1, records, "ITEMS.WIL");
  const std::string index = FDir.File("ITEMS.WIX");
  WriteFileBytes(index, IndexBytes(1, records));
  FUi.Answer("0");
  FUi.Answer("3");
  FUi.Answer("0");
  ASSERT_TRUE(CreateFolder(FDir.File("tree")));
  FUi.FolderAnswers.push_back(QString::fromStdString(FDir.File("tree")));
  FWindow->findChild<QAction*>("mnuExportRange")->trigger();
  ASSERT_EQ(FUi.Texts().back(), "Export Complete!");

  FUi.FolderAnswers.push_back(QString::fromStdString(FDir.File("tree")));
  WhileShown<TfrmBuildNewLibrary>("mnuBuildNewLibrary", [&](TfrmBuildNewLibrary& d) {
    EXPECT_TRUE(d.findChild<QCheckBox*>("cbOriginalWIX")->isChecked());
    d.sbImageFolderClick();
    d.btnBuildClick();
  });
  EXPECT_EQ(FUi.Texts().back(), "Build Complete!");
  EXPECT_EQ(ReadFileBytes(FDir.File("ITEMS1.wix")), IndexBytes(1, records));

  // Merge appends to the library and to that same index.
  const std::vector<TestRecord> theirs = {PatternRecord(6, 3, 40)};
  const std::string other = WriteTestLibrary(FDir.File("other.wil"), 1, theirs);
  FUi.FileAnswers.push_back(QString::fromStdString(other));
  FUi.YesNoAnswers.push_back(true);
  FWindow->findChild<QAction*>("mnuMerge")->trigger();
  EXPECT_EQ(FWindow->Session().Index().LastIndex, 4);
  std::vector<TestRecord> all = records;
  all.insert(all.end(), theirs.begin(), theirs.end());
  FWindow.reset();
  EXPECT_EQ(ReadFileBytes(FLibraryPath), LibraryBytes(1, all));
  EXPECT_EQ(ReadFileBytes(index), IndexBytes(1, all));
  EXPECT_FALSE(PathExists(FDir.File("ITEMS.wix")));
}

TEST_F(LibraryCommandsTest, MergeRefusesALibraryThatEndsInsideItsLastImage) {
  OpenWith(1, Records());
  const Bytes before = ReadFileBytes(FLibraryPath);
  Bytes cut = LibraryBytes(1, {PatternRecord(2, 2), PatternRecord(5, 5)});
  cut.resize(cut.size() - 3);
  const std::string other = FDir.File("cut.wil");
  WriteFileBytes(other, cut);
  FUi.FileAnswers.push_back(QString::fromStdString(other));
  FUi.YesNoAnswers.push_back(true);
  FWindow->findChild<QAction*>("mnuMerge")->trigger();
  EXPECT_EQ(FUi.Texts().back(),
            QString::fromStdString("The selected library " + other +
                                   " ends inside its last image; it cannot be appended."));
  EXPECT_EQ(FWindow->Session().Index().LastIndex, 3);
  FWindow.reset();
  EXPECT_EQ(ReadFileBytes(FLibraryPath), before);
}

TEST_F(LibraryCommandsTest, BuildStopsAtAMissingBitmapWithItsPath) {
  OpenWith(1, Records());
  WriteFileBytes(FDir.File("lib.wix"), IndexBytes(1, Records()));
  ASSERT_TRUE(CreateFolder(FDir.File("empty")));
  FUi.FolderAnswers.push_back(QString::fromStdString(FDir.File("empty")));
  WhileShown<TfrmBuildNewLibrary>("mnuBuildNewLibrary", [](TfrmBuildNewLibrary& d) {
    d.sbImageFolderClick();
    d.btnBuildClick();
  });
  ASSERT_FALSE(FUi.Messages.empty());
  EXPECT_EQ(FUi.Messages.back().Kind, Kind::Error);
  const QString text = FUi.Messages.back().Text;
  EXPECT_TRUE(text.startsWith(
      QString::fromStdString("Error loading " + FDir.File("empty/0/000000.bmp") +
                             "\r\rThe build did not finish, so no file was written or replaced: ")))
      << text.toStdString();
  EXPECT_TRUE(text.endsWith(" are as they were.")) << text.toStdString();
  EXPECT_FALSE(PathExists(FDir.File("lib1.wil")));
  EXPECT_FALSE(PathExists(FDir.File("lib1.wix")));
  EXPECT_EQ(FUi.Beeps, 1);
}

// A picture of the tree saved again in true colour (as a PNG, one pixel repainted): the build
// stops by depth and asks first, before it says anything; No says it did not finish and leaves no
// file, Yes and Build in the preview builds it mapped, that one pixel the only change, without a
// word of the refusal.
TEST_F(LibraryCommandsTest, BuildMapsATrueColourPictureOnlyAfterTheQuestionAndThePreview) {
  const std::vector<TestRecord> records = Records();
  OpenWith(2, records);
  WriteFileBytes(FDir.File("lib.wix"), IndexBytes(2, records));
  const std::string tree = ExportTree(3);
  const std::string picture = tree + "/0/000003.png";
  const RunResult saved = RunPillow(FDir, R"(
import os, sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGB')
im.putpixel((0, 0), (1, 2, 3))
im.save(sys.argv[2])
os.remove(sys.argv[1])
)",
                                    {tree + "/0/000003.bmp", picture});
  ASSERT_EQ(saved.ExitCode, 0) << saved.Err;
  const auto build = [&] {
    FUi.FolderAnswers.push_back(QString::fromStdString(tree));
    return WhileShown<TfrmBuildNewLibrary>("mnuBuildNewLibrary", [](TfrmBuildNewLibrary& d) {
      d.sbImageFolderClick();
      d.btnBuildClick();
    });
  };

  // What was said and beeped before each question.
  std::vector<std::pair<size_t, int>> beforeQuestions;
  FUi.OnAskMapColours = [&] { beforeQuestions.emplace_back(FUi.Messages.size(), FUi.Beeps); };
  FUi.Messages.clear();
  FUi.Beeps = 0;
  ASSERT_TRUE(build());
  EXPECT_EQ(beforeQuestions, (std::vector<std::pair<size_t, int>>{{0, 0}}));
  ASSERT_EQ(FUi.MapColoursQuestions.size(), 1u);
  EXPECT_TRUE(FUi.MapColoursQuestions[0].startsWith(QString::fromStdString(picture) +
                                                    " is not 8-bit indexed"))
      << FUi.MapColoursQuestions[0].toStdString();
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_TRUE(FUi.Texts().back().startsWith(QString::fromStdString(
      "Incorrect Colour Depth!\t\t\r\r" + picture + "\r\rThe build did not finish")))
      << FUi.Texts().back().toStdString();
  EXPECT_EQ(FUi.Beeps, 1);
  EXPECT_TRUE(FUi.Previews.empty());
  EXPECT_FALSE(PathExists(FDir.File("lib1.wil")));
  FUi.Messages.clear();
  beforeQuestions.clear();

  // The builds (the refused one, then the mapped one) run through the session's runner, and the
  // library is held again afterwards.
  int points = 0;
  AtSafePoints([&] {
    ++points;
    EXPECT_TRUE(FWindow->Session().IsBusy());
  });
  FUi.MapColoursAnswers.push_back({true, false});
  FUi.PreviewAnswers.push_back(true);
  ASSERT_TRUE(build());
  AtSafePoints(nullptr);
  EXPECT_GT(points, 1);
  EXPECT_TRUE(FWindow->Session().IsOpen());
  EXPECT_FALSE(FWindow->Session().IsBusy());
  ASSERT_EQ(FUi.Previews.size(), 1u);
  EXPECT_EQ(FUi.Previews[0].AcceptCaption, "&Build");
  EXPECT_TRUE(FUi.Previews[0].Text.startsWith("1 of the 25 pixels of this picture were not exact"))
      << FUi.Previews[0].Text.toStdString();
  EXPECT_EQ(beforeQuestions.size(), 1u);
  EXPECT_EQ(beforeQuestions[0].first, 0u);
  ASSERT_EQ(FUi.Messages.size(), 1u);  // no refusal, only the build's end
  EXPECT_TRUE(FUi.Texts().back().startsWith(
      QString::fromStdString("Build Complete!\r\rColours mapped to the palette in 1 picture; 1 "
                             "pixel was not exact.\r\rImage 3: the colours of " +
                             picture + " were mapped")))
      << FUi.Texts().back().toStdString();
  const Bytes built = ReadFileBytes(FDir.File("lib1.wil"));
  const Bytes expected = LibraryBytes(2, records);
  ASSERT_EQ(built.size(), expected.size());
  int differing = 0;
  for (size_t i = 0; i < built.size(); ++i) differing += built[i] != expected[i] ? 1 : 0;
  EXPECT_EQ(differing, 1);
  EXPECT_EQ(ReadFileBytes(FDir.File("lib1.wix")), IndexBytes(2, records));
}

TEST_F(LibraryCommandsTest, MergeIsHiddenUntilShiftAltOnTheNextButton) {
  OpenWith(1, Records());
  QMenu* image = FWindow->findChild<QMenu*>("mnuImage");
  QAction* merge = FWindow->findChild<QAction*>("mnuMerge");
  auto press = [&](Qt::KeyboardModifiers modifiers) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_M, modifiers);
    QApplication::sendEvent(Control<QPushButton>("btnNext"), &key);
    emit image->aboutToShow();
  };
  press(Qt::ShiftModifier);
  EXPECT_FALSE(merge->isVisible());
  press(Qt::AltModifier);
  EXPECT_FALSE(merge->isVisible());
  press(Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
  EXPECT_TRUE(merge->isVisible());
}

TEST_F(LibraryCommandsTest, MergeAppendsTheChosenLibraryAndKeepsTheImage) {
  const std::vector<TestRecord> mine = Records();
  const std::vector<TestRecord> theirs = {PatternRecord(6, 3, 40), PatternRecord(1, 1)};
  OpenWith(1, mine);
  WriteFileBytes(FDir.File("lib.wix"), IndexBytes(1, mine));
  const std::string other = WriteTestLibrary(FDir.File("other.wil"), 1, theirs);
  Click("btnNext");
  FUi.FileAnswers.push_back(QString::fromStdString(other));
  FUi.YesNoAnswers.push_back(true);
  FWindow->findChild<QAction*>("mnuMerge")->trigger();

  EXPECT_EQ(FUi.Messages[0].Kind, Kind::Question);
  EXPECT_EQ(FUi.Messages[0].Text,
            "The library file you have selected will be appended\rto the library file you "
            "currently have open!\r\rAre you sure?");
  std::vector<TestRecord> all = mine;
  all.insert(all.end(), theirs.begin(), theirs.end());
  EXPECT_EQ(FWindow->Session().Index().LastIndex, 5);
  EXPECT_EQ(Shown(), 1);
  EXPECT_EQ(Text("lblImageNumber"), "Image : 1 of 5");
  FUi.Answer("4");
  Click("btnJump");
  EXPECT_EQ(Text("lblDimensions"), "Dimensions : 6 x 3");
  FWindow.reset();
  EXPECT_EQ(ReadFileBytes(FDir.File("lib.wil")), LibraryBytes(1, all));
  EXPECT_EQ(ReadFileBytes(FDir.File("lib.wix")), IndexBytes(1, all));
  EXPECT_EQ(ReadFileBytes(other), LibraryBytes(1, theirs));
}

TEST_F(LibraryCommandsTest, MergeRefusalsChangeNothing) {
  OpenWith(1, Records());
  const Bytes before = ReadFileBytes(FLibraryPath);
  const std::string same = WriteTestLibrary(FDir.File("same.wil"), 1, {PatternRecord(2, 2)});
  const std::string typeTwo = WriteTestLibrary(FDir.File("two.wil"), 2, {PatternRecord(2, 2)});
  // A file that cannot be appended is refused before any question: the open library itself
  // (held by the window), then a library of the other type. Then No to a fitting one.
  FUi.FileAnswers.push_back(QString::fromStdString(FLibraryPath));
  FWindow->findChild<QAction*>("mnuMerge")->trigger();
  FUi.FileAnswers.push_back(QString::fromStdString(typeTwo));
  FWindow->findChild<QAction*>("mnuMerge")->trigger();
  FUi.FileAnswers.push_back(QString::fromStdString(same));
  FUi.YesNoAnswers.push_back(false);
  FWindow->findChild<QAction*>("mnuMerge")->trigger();
  ASSERT_EQ(FUi.Messages.size(), 3u);
  EXPECT_EQ(FUi.Messages[0].Kind, Kind::Error);
  EXPECT_EQ(FUi.Messages[0].Text, "Error, cannot open the selected .wil file!");
  EXPECT_EQ(FUi.Messages[1].Kind, Kind::Information);
  EXPECT_TRUE(FUi.Messages[1].Text.startsWith("The selected library is of type 2"));
  EXPECT_EQ(FUi.Messages[2].Kind, Kind::Question);
  EXPECT_EQ(ReadFileBytes(FLibraryPath), before);
  EXPECT_TRUE(FWindow->Session().IsOpen());
}

// A library named as an index (Q.wix) is its own index file: Merge and Build say so, rather than
// that another program holds the file (the window's own lock), and change nothing.
TEST_F(LibraryCommandsTest, ALibraryNamedAsItsOwnIndexIsRefusedByMergeAndBuildSayingSo) {
  OpenWith(1, Records(), "Q.wix");
  const Bytes before = ReadFileBytes(FLibraryPath);
  const QString ownIndex = QString::fromStdString(
      "The library " + FLibraryPath +
      " has the name of its own index file: a library's index file is named as the library with "
      "\"wix\" for its last three letters. Give the library a name that ends in .wil.");
  const std::string other = WriteTestLibrary(FDir.File("other.wil"), 1, {PatternRecord(2, 2)});
  FUi.FileAnswers.push_back(QString::fromStdString(other));
  FWindow->findChild<QAction*>("mnuMerge")->trigger();  // refused before the question
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Kind, Kind::Information);
  EXPECT_EQ(FUi.Messages[0].Text, ownIndex);

  EXPECT_TRUE(WhileShown<TfrmBuildNewLibrary>("mnuBuildNewLibrary", [&](TfrmBuildNewLibrary& d) {
    d.findChild<QLineEdit*>("edtWIL")->setText(QString::fromStdString(FDir.File("new.wil")));
    d.findChild<QLineEdit*>("edtWIX")->setText(QString::fromStdString(FDir.File("new.wix")));
    d.btnBuildClick();
  }));
  EXPECT_TRUE(FUi.Texts().back().startsWith(ownIndex)) << FUi.Texts().back().toStdString();
  EXPECT_FALSE(PathExists(FDir.File("new.wil")));
  EXPECT_TRUE(FWindow->Session().IsOpen());
  FWindow.reset();
  EXPECT_EQ(ReadFileBytes(FLibraryPath), before);
}

TEST_F(LibraryCommandsTest, NoWayOutClosesTheBuildOrColourReplaceDialogWhileItWorks) {
  const std::vector<TestRecord> records = Records();
  OpenWith(1, records);
  WriteFileBytes(FDir.File("lib.wix"), IndexBytes(1, records));
  const std::string tree = ExportTree(3);
  FUi.Messages.clear();

  // While the work runs, every way out is refused: the dialog stays and holds the library.
  int refusals = 0;
  auto tryToLeave = [&](QDialog& dialog) {
    AtSafePoints([&] {
      if (!dialog.isVisible()) return;
      TryEveryWayOut(dialog);
      if (dialog.isVisible() && FWindow->Session().IsBusy()) ++refusals;
    });
  };
  FUi.FolderAnswers.push_back(QString::fromStdString(tree));
  WhileShown<TfrmBuildNewLibrary>("mnuBuildNewLibrary", [&](TfrmBuildNewLibrary& d) {
    d.sbImageFolderClick();
    tryToLeave(d);
    d.btnBuildClick();
    AtSafePoints(nullptr);
  });
  EXPECT_GT(refusals, 0);
  EXPECT_EQ(FUi.Texts(), QStringList{"Build Complete!"});
  EXPECT_EQ(ReadFileBytes(FDir.File("lib1.wil")), LibraryBytes(1, records));

  // The rewrite reaches a safe point only every few milliseconds: try while the session's run
  // is going on.
  refusals = 0;
  WhileShown<TfrmColourReplace>("mnuColourReplace", [&](TfrmColourReplace& d) {
    d.PanelDragDrop(d.SwapPanel(1), d.SourcePanel(9));
    const QMetaObject::Connection busy =
        QObject::connect(&FWindow->Session(), &LibrarySession::BusyChanged, [&](bool isBusy) {
          if (!isBusy || !d.isVisible()) return;
          TryEveryWayOut(d);
          if (d.isVisible()) ++refusals;
        });
    d.btnChangeClick();
    QObject::disconnect(busy);
  });
  EXPECT_GT(refusals, 0);
  // The rewrite ran to its end: every pixel byte 1 of the library became 9.
  Bytes expected = LibraryBytes(1, records);
  const std::vector<int64_t> offsets = RecordOffsets(1, records);
  for (size_t r = 0; r < records.size(); ++r) {
    for (size_t k = 0; k < records[r].Pixels.size(); ++k) {
      uint8_t& byte = expected[static_cast<size_t>(offsets[r] + 8) + k];
      if (byte == 1) byte = 9;
    }
  }
  EXPECT_EQ(ReadFileBytes(FLibraryPath), expected);
  EXPECT_TRUE(FWindow->Session().IsOpen());
  EXPECT_EQ(FUi.Texts(), QStringList{"Build Complete!"});
}

TEST_F(LibraryCommandsTest, BuildAsksBeforeReplacingFilesAndNoKeepsThem) {
  const std::vector<TestRecord> records = Records();
  OpenWith(1, records);
  WriteFileBytes(FDir.File("lib.wix"), IndexBytes(1, records));
  const std::string tree = ExportTree(3);
  WriteFileBytes(FDir.File("lib1.wil"), {'o', 'l', 'd'});
  FUi.Messages.clear();

  // No: nothing is written and the dialog stays open; Yes: the build replaces the file.
  for (const bool yes : {false, true}) {
    FUi.FolderAnswers.push_back(QString::fromStdString(tree));
    FUi.YesNoAnswers.push_back(yes);
    bool stayedOpen = false;
    WhileShown<TfrmBuildNewLibrary>("mnuBuildNewLibrary", [&](TfrmBuildNewLibrary& d) {
      d.sbImageFolderClick();
      d.btnBuildClick();
      stayedOpen = d.isVisible();
      d.reject();
    });
    EXPECT_EQ(FUi.Messages[0].Kind, Kind::Question);
    EXPECT_EQ(FUi.Messages[0].Text,
              "The file lib1.wil already exists.\r\rDo you want to replace it?");
    EXPECT_EQ(stayedOpen, !yes);
    const Bytes old = {'o', 'l', 'd'};
    EXPECT_EQ(ReadFileBytes(FDir.File("lib1.wil")), yes ? LibraryBytes(1, records) : old);
    EXPECT_EQ(PathExists(FDir.File("lib1.wix")), yes);
    FUi.Messages.clear();
  }
}

}  // namespace
}  // namespace vorl::test
