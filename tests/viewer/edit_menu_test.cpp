// The Edit menu: Undo and Redo of every edit the window makes, what the journal found at open,
// and the refusal after a change by another program.
#include <QAction>
#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>

#include "colour/colour_panel.h"
#include "colour/ufrmColourReplace.h"
#include "journal/journal.h"
#include "library/placement_edit.h"
#include "platform/bmp_codec.h"
#include "viewer/viewer_fixture.h"

namespace vorl::test {
namespace {

using Kind = ScriptedUiServices::MessageKind;

class EditMenuTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    ::setenv("XDG_STATE_HOME", FConfig.File("state").c_str(), 1);
    FOldFolder = std::filesystem::current_path();
    std::filesystem::current_path(FDir.Path());  // the Colour Replace preview file goes here
  }
  void TearDown() override {
    FWindow.reset();
    std::filesystem::current_path(FOldFolder);
  }
  static std::vector<TestRecord> Records() {
    return {PatternRecord(3, 2, 1, 5, 6), PatternRecord(2, 2, 0), PatternRecord(4, 1, 1),
            PatternRecord(5, 5, 2)};
  }
  std::map<std::string, Bytes> Files() const {
    return {{"wil", ReadFileBytes(FDir.File("lib.wil"))},
            {"wix", ReadFileBytes(FDir.File("lib.wix"))}};
  }
  QAction* Action(const char* name) { return FWindow->findChild<QAction*>(name); }
  void ColourReplace1To9() {
    QTimer::singleShot(0, [] {
      if (auto* dialog = qobject_cast<TfrmColourReplace*>(QApplication::activeModalWidget())) {
        dialog->PanelDragDrop(dialog->SwapPanel(1), dialog->SourcePanel(9));
        dialog->btnChangeClick();
      }
    });
    Action("mnuColourReplace")->trigger();
  }
  std::filesystem::path FOldFolder;
};

TEST_F(EditMenuTest, EveryEditIsUndoneAndRedoneByteForByteAndTheViewsFollow) {
  WriteFileBytes(FDir.File("lib.wix"), IndexBytes(2, Records()));
  WriteTestLibrary(FDir.File("other.wil"), 2, {PatternRecord(2, 3, 40), PatternRecord(1, 1, 7)});
  Bitmap8 picture(3, 2);
  for (int x = 0; x < 3; ++x) picture.SetPixel(x, 0, static_cast<uint8_t>(100 + x));
  ASSERT_TRUE(SaveBmpFile(FDir.File("new.bmp"), picture));
  OpenWith(2, Records());
  std::vector<std::pair<int, int>> changedImages;
  int libraryChanges = 0;
  QObject::connect(FWindow.get(), &TfrmImageViewer::ImagesChanged, [&](int first, int last) {
    changedImages.push_back({first, last});
  });
  QObject::connect(FWindow.get(), &TfrmImageViewer::LibraryChanged, [&] { ++libraryChanges; });
  EXPECT_FALSE(Action("mnuUndo")->isEnabled());

  std::vector<std::map<std::string, Bytes>> states = {Files()};
  FUi.Answer("300");
  Click("sbEditX");
  states.push_back(Files());
  ColourReplace1To9();
  states.push_back(Files());
  FUi.FileAnswers.push_back(QString::fromStdString(FDir.File("new.bmp")));
  Click("btnImport");
  states.push_back(Files());
  FWindow->btnNextKeyDown(Qt::ShiftModifier | Qt::AltModifier);
  FUi.FileAnswers.push_back(QString::fromStdString(FDir.File("other.wil")));
  FUi.YesNoAnswers.push_back(true);
  Action("mnuMerge")->trigger();
  states.push_back(Files());
  ASSERT_EQ(FWindow->Index().LastIndex, 5);
  for (size_t k = 1; k < states.size(); ++k) ASSERT_NE(states[k], states[k - 1]) << k;

  const char* names[] = {"Placement X of image 0", "Colour Replace of images 0\u20133",
                         "Import into image 0", "Merge of other.wil"};
  // The edits announced their own images; from here on only what the undos announce counts.
  changedImages.clear();
  libraryChanges = 0;
  for (int k = 3; k >= 0; --k) {
    SCOPED_TRACE(names[k]);
    EXPECT_EQ(Action("mnuUndo")->text(), QString("&Undo ") + names[k]);
    Action("mnuUndo")->trigger();
    EXPECT_EQ(Files(), states[static_cast<size_t>(k)]);
    EXPECT_EQ(Action("mnuRedo")->text(), QString("&Redo ") + names[k]);
  }
  EXPECT_FALSE(Action("mnuUndo")->isEnabled());
  // Index, labels and picture follow the file.
  EXPECT_EQ(FWindow->Index().LastIndex, 3);
  EXPECT_EQ(Text("lbl1"), "Placement X : 5");
  EXPECT_EQ(FWindow->Picture().Pixel(0, 1), 1);
  EXPECT_GE(libraryChanges, 1);  // at least the merge
  ASSERT_EQ(changedImages.size(), 3u);
  EXPECT_EQ(changedImages[0], std::make_pair(0, 0));  // the import
  EXPECT_EQ(changedImages[1], std::make_pair(0, 2));  // the colour replace (image 3 has no 1)

  for (size_t k = 1; k < states.size(); ++k) {
    Action("mnuRedo")->trigger();
    EXPECT_EQ(Files(), states[k]) << names[k - 1];
  }
  EXPECT_EQ(FWindow->Index().LastIndex, 5);
  EXPECT_EQ(Text("lbl1"), "Placement X : 300");
  for (const auto& message : FUi.Messages) {
    EXPECT_NE(message.Kind, Kind::Error) << message.Text.toStdString();
  }
}

TEST_F(EditMenuTest, UndoAfterAChangeByAnotherProgramIsRefusedWithNothingWritten) {
  OpenWith(1, Records());
  FUi.Answer("-7");
  Click("sbEditY");
  Bytes changed = ReadFileBytes(FLibraryPath);
  changed[1080 + 6] = 0x44;  // another program, ignoring the lock, rewrites placement Y
  WriteFileBytes(FLibraryPath, changed);
  Action("mnuUndo")->trigger();
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Kind, Kind::Information);
  EXPECT_EQ(FUi.Messages[0].Text.toStdString(),
            "Cannot undo Placement Y of image 0: the file " + FLibraryPath +
                " was changed by another program since. Nothing was written.");
  EXPECT_EQ(ReadFileBytes(FLibraryPath), changed);
}

TEST_F(EditMenuTest, AnEditInterruptedByACrashIsOfferedForRestoringAtOpen) {
  FLibraryPath = WriteTestLibrary(FDir.File("lib.wil"), 1, Records());
  const Bytes before = ReadFileBytes(FLibraryPath);
  {
    FileStream library;
    ASSERT_TRUE(library.Open(FLibraryPath, FileMode::ReadWrite));
    Journal journal;
    ASSERT_TRUE(journal.Open(library));
    ASSERT_TRUE(journal.Begin(library, EditKind::Placement, "Placement X of image 0"));
    ASSERT_TRUE(WritePlacementField(library, 1080, PlacementAxis::X, 99, journal.Log()));
  }  // never finished
  FUi.FileAnswers.push_back(QString::fromStdString(FLibraryPath));
  FUi.YesNoAnswers.push_back(true);
  NewWindow().FormActivate();
  ASSERT_EQ(FUi.Messages.size(), 2u);
  EXPECT_EQ(FUi.Messages[0].Kind, Kind::Question);
  EXPECT_TRUE(FUi.Messages[0].Text.startsWith(
      "The edit Placement X of image 0 was interrupted when this library was last edited"));
  EXPECT_TRUE(FUi.Messages[1].Text.startsWith("The library was restored as it was before"));
  EXPECT_EQ(ReadFileBytes(FLibraryPath), before);
  EXPECT_EQ(Text("lbl1"), "Placement X : 5");
  EXPECT_FALSE(Action("mnuUndo")->isEnabled());
}

}  // namespace
}  // namespace vorl::test
