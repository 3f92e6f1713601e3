// The Edit menu: Undo and Redo of every edit the window makes, what the journal found at open,
// and the refusal after a change by another program.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "colour/colour_panel.h"
#include "colour/library_remap.h"
#include "colour/ufrmColourReplace.h"
#include "journal/journal.h"
#include "library/library_walk.h"
#include "library/placement_edit.h"
#include "platform/bmp_codec.h"
#include "platform/file_faults.h"
#include "ui/gauge.h"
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
  // Placement X of image 0 set to 99 in the library as a crash would leave it: recorded, written,
  // never finished.
  void InterruptPlacementEdit() {
    FileStream library;
    ASSERT_TRUE(library.Open(FLibraryPath, FileMode::ReadWrite));
    Journal journal;
    ASSERT_TRUE(journal.Open(library));
    ASSERT_TRUE(journal.Begin(library, EditKind::Placement, "Placement X of image 0"));
    ASSERT_TRUE(WritePlacementField(library, 1080, PlacementAxis::X, 99, journal.Log()));
  }
  // Every 1 of the library made 9 as a crash would leave it: recorded, written, never finished.
  void InterruptColourReplace(int type) {
    FileStream library;
    ASSERT_TRUE(library.Open(FLibraryPath, FileMode::ReadWrite));
    LibraryIndex index;
    ASSERT_TRUE(WalkLibrary(library, type, index));
    Journal journal;
    ASSERT_TRUE(journal.Open(library));
    ASSERT_TRUE(journal.Begin(library, EditKind::ColourReplace, "Colour Replace of every image"));
    ColourMapping mapping;
    mapping.Add(1, 9);
    ASSERT_TRUE(RemapLibrary(library, type, index.Offsets, 0, index.LastIndex, mapping, nullptr,
                             journal.Log())
                    .Outcome);
  }
  // Records enough for the journal to put back several pieces of a whole-library Colour Replace.
  static std::vector<TestRecord> LargeRecords() {
    return std::vector<TestRecord>(24, PatternRecord(512, 512, 1));
  }
  // What the main window's gauge shows at the safe points of each run of the session, run by run:
  // the percents it showed (none while it showed the moving block).
  // Watches until the returned connection is broken (or the window goes).
  QMetaObject::Connection WatchGauge(std::vector<std::vector<int>>& percents) {
    auto* gauge = FWindow->findChild<Gauge*>("gExportRange");
    EXPECT_NE(gauge, nullptr);
    if (gauge == nullptr) return {};
    const QMetaObject::Connection runs =
        QObject::connect(&FWindow->Session(), &LibrarySession::BusyChanged, [&percents](bool busy) {
          if (busy) percents.emplace_back();
        });
    AtSafePoints([gauge, &percents] {
      EXPECT_TRUE(gauge->isVisible());
      if (!percents.empty() && !gauge->Working()) percents.back().push_back(gauge->Progress());
    });
    return runs;
  }
  // A run's percents grew from where they started, never back.
  static void ExpectGrowing(const std::vector<int>& percents, const std::string& what) {
    if (percents.size() < 2) {
      ADD_FAILURE() << what << ": no percent shown while it ran";
      return;
    }
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << what;
    EXPECT_GT(percents.back(), percents.front()) << what;
  }
  std::filesystem::path FOldFolder;
};

// Undo, Redo and the restore at open show how far they are: the gauge shows a percent that grows
// while the window goes on drawing, not a moving block.
TEST_F(EditMenuTest, UndoRedoAndTheRestoreAtOpenShowTheirPercentInTheGauge) {
  OpenWith(1, LargeRecords());
  ColourReplace1To9();
  ASSERT_TRUE(Action("mnuUndo")->isEnabled());
  for (const char* command : {"mnuUndo", "mnuRedo"}) {
    std::vector<std::vector<int>> percents;
    const QMetaObject::Connection runs = WatchGauge(percents);
    Action(command)->trigger();
    AtSafePoints(nullptr);
    QObject::disconnect(runs);
    ASSERT_FALSE(percents.empty()) << command;
    ExpectGrowing(percents.front(), command);  // the first run is the journal's; the walk follows
  }

  FWindow.reset();
  FLibraryPath = WriteTestLibrary(FDir.File("restore.wil"), 1, LargeRecords());
  InterruptColourReplace(1);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::vector<int>> percents;
  FUi.FileAnswers.push_back(QString::fromStdString(FLibraryPath));
  FUi.YesNoAnswers.push_back(true);
  NewWindow([&] { (void)WatchGauge(percents); }).FormActivate();
  AtSafePoints(nullptr);
  ASSERT_FALSE(FUi.Messages.empty());
  EXPECT_TRUE(FUi.Messages.back().Text.startsWith("The library was restored as it was before"));
  // The runs: the walk at open, the restore, the walk after it.
  ASSERT_GE(percents.size(), 2u);
  ExpectGrowing(percents[1], "restore");
}

TEST_F(EditMenuTest, EveryEditIsUndoneAndRedoneByteForByteAndTheViewsFollow) {
  WriteFileBytes(FDir.File("lib.wix"), IndexBytes(2, Records()));
  WriteTestLibrary(FDir.File("other.wil"), 2, {PatternRecord(2, 3, 40), PatternRecord(1, 1, 7)});
  Bitmap8 picture(3, 2);
  for (int x = 0; x < 3; ++x) picture.SetPixel(x, 0, static_cast<uint8_t>(100 + x));
  ASSERT_TRUE(SaveBmpFile(FDir.File("new.bmp"), picture));
  OpenWith(2, Records());
  std::vector<std::pair<int, int>> changedImages;
  int libraryChanges = 0;
  QObject::connect(&FWindow->Session(), &LibrarySession::ImagesChanged, [&](int first, int last) {
    changedImages.push_back({first, last});
  });
  QObject::connect(&FWindow->Session(), &LibrarySession::LibraryChanged, [&] { ++libraryChanges; });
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
  ASSERT_EQ(FWindow->Session().Index().LastIndex, 5);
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
  EXPECT_EQ(FWindow->Session().Index().LastIndex, 3);
  EXPECT_EQ(Text("lbl1"), "Placement X : 5");
  EXPECT_EQ(FWindow->Session().Picture().Pixel(0, 1), 1);
  EXPECT_GE(libraryChanges, 1);  // at least the merge
  ASSERT_EQ(changedImages.size(), 3u);
  EXPECT_EQ(changedImages[0], std::make_pair(0, 0));  // the import
  EXPECT_EQ(changedImages[1], std::make_pair(0, 2));  // the colour replace (image 3 has no 1)

  for (size_t k = 1; k < states.size(); ++k) {
    Action("mnuRedo")->trigger();
    EXPECT_EQ(Files(), states[k]) << names[k - 1];
  }
  EXPECT_EQ(FWindow->Session().Index().LastIndex, 5);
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

// The window edits the file it holds, whatever name leads to it: its undo and redo do too. Renamed
// while open, and another file put under the old name, the edit, its undo and its redo go to the
// held file, never to the new one, and the window keeps the library open.
TEST_F(EditMenuTest, AnEditAfterTheLibraryWasRenamedIsUndoneInTheFileTheWindowHolds) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "renamed, another file under its name" : "renamed");
    OpenWith(1, Records());
    const std::string held = FDir.File("renamed.wil");
    std::filesystem::rename(FLibraryPath, held);
    Bytes stranger;
    if (replaced) {
      stranger = ReadFileBytes(held);
      stranger[1080 + 6] ^= 0x55;
      WriteFileBytes(FLibraryPath, stranger);
    }
    const Bytes before = ReadFileBytes(held);
    FUi.Answer("-7");
    Click("sbEditY");
    const Bytes edited = ReadFileBytes(held);
    ASSERT_NE(edited, before);
    Action("mnuUndo")->trigger();
    EXPECT_EQ(ReadFileBytes(held), before);
    Action("mnuRedo")->trigger();
    EXPECT_EQ(ReadFileBytes(held), edited);
    EXPECT_TRUE(FWindow->Session().IsOpen());
    EXPECT_EQ(Text("lbl2"), "Placement Y : -7");
    for (const auto& message : FUi.Messages) {
      ADD_FAILURE() << message.Text.toStdString();
    }
    if (replaced) {
      EXPECT_EQ(ReadFileBytes(FLibraryPath), stranger);
    } else {
      EXPECT_FALSE(std::filesystem::exists(FLibraryPath));
    }
    FWindow.reset();
    std::filesystem::remove(FLibraryPath);
    std::filesystem::remove(held);
    FUi.Messages.clear();
  }
}

TEST_F(EditMenuTest, AnEditInterruptedByACrashIsOfferedForRestoringAtOpen) {
  FLibraryPath = WriteTestLibrary(FDir.File("lib.wil"), 1, Records());
  const Bytes before = ReadFileBytes(FLibraryPath);
  InterruptPlacementEdit();
  ASSERT_FALSE(HasFatalFailure());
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

TEST_F(EditMenuTest, NoToTheRestoreQuestionKeepsTheLibraryAsItIsAndForgetsTheEdit) {
  FLibraryPath = WriteTestLibrary(FDir.File("lib.wil"), 1, Records());
  InterruptPlacementEdit();
  ASSERT_FALSE(HasFatalFailure());
  const Bytes halfChanged = ReadFileBytes(FLibraryPath);
  FUi.FileAnswers.push_back(QString::fromStdString(FLibraryPath));
  FUi.YesNoAnswers.push_back(false);
  NewWindow().FormActivate();
  ASSERT_EQ(FUi.Messages.size(), 1u) << "no word of a restore";
  EXPECT_EQ(FUi.Messages[0].Kind, Kind::Question);
  EXPECT_EQ(ReadFileBytes(FLibraryPath), halfChanged);
  EXPECT_EQ(Text("lbl1"), "Placement X : 99");
  EXPECT_FALSE(Action("mnuUndo")->isEnabled());

  // Answered once: the next open asks nothing and edits are recorded again.
  FUi.FileAnswers.push_back(QString::fromStdString(FLibraryPath));
  NewWindow().FormActivate();
  EXPECT_EQ(FUi.Messages.size(), 1u);
  FUi.Answer("12");
  Click("sbEditX");
  EXPECT_TRUE(Action("mnuUndo")->isEnabled());
}

// The way back comes first: an edit whose journal cannot be written is not made, and the message
// says how to go on without undo. Turned off (and kept off across runs), edits go through
// unrecorded.
TEST_F(EditMenuTest, AnEditIsRefusedWhenItsJournalCannotBeWrittenUntilUndoHistoryIsTurnedOff) {
  WriteFileBytes(FConfig.File("blocker"), {1});
  ::setenv("XDG_STATE_HOME", FConfig.File("blocker/state").c_str(), 1);  // below a plain file
  OpenWith(1, Records());
  const Bytes before = ReadFileBytes(FLibraryPath);
  ASSERT_TRUE(Action("mnuKeepUndoHistory")->isChecked());
  FUi.Answer("300");
  Click("sbEditX");
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Kind, Kind::Error);
  const std::string told = FUi.Messages[0].Text.toStdString();
  EXPECT_NE(told.find("so the library was not changed"), std::string::npos) << told;
  EXPECT_NE(told.find("turn off Edit > Keep Undo History"), std::string::npos) << told;
  EXPECT_EQ(ReadFileBytes(FLibraryPath), before);
  EXPECT_EQ(Text("lbl1"), "Placement X : 5");

  Action("mnuKeepUndoHistory")->trigger();
  FUi.Answer("300");
  Click("sbEditX");
  EXPECT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(Text("lbl1"), "Placement X : 300");
  EXPECT_NE(ReadFileBytes(FLibraryPath), before);
  EXPECT_FALSE(Action("mnuUndo")->isEnabled());

  FWindow.reset();  // the choice is kept with the settings
  NewWindow();
  EXPECT_FALSE(Action("mnuKeepUndoHistory")->isChecked());
}

// A Colour Replace that fails part way through a rewrite of many chunks puts back every chunk it
// wrote and leaves nothing to undo: it is never marked done.
TEST_F(EditMenuTest, AColourReplaceThatFailsPartWayIsRolledBackNotMarkedDone) {
  const TestRecord large{1024, 1024, 0, 0, Bytes(size_t{1} << 20, 1)};  // a chunk of ones each
  OpenWith(1, {large, large, large});
  const Bytes before = ReadFileBytes(FLibraryPath);
  // A run with nothing armed finds which write puts the second chunk into the library.
  FileFaults::StartTrace();
  ColourReplace1To9();
  const std::vector<FileEvent> trace = FileFaults::TakeTrace();
  ASSERT_NE(ReadFileBytes(FLibraryPath), before);
  int64_t writes = 0;
  int64_t secondLibraryWrite = 0;
  int libraryWrites = 0;
  for (const FileEvent& event : trace) {
    if (event.Op != FileOp::Write) continue;
    ++writes;
    if (event.Path == FLibraryPath && ++libraryWrites == 2) secondLibraryWrite = writes;
  }
  ASSERT_GT(secondLibraryWrite, 0) << "the rewrite takes more than one write";
  Action("mnuUndo")->trigger();
  ASSERT_EQ(ReadFileBytes(FLibraryPath), before);
  FUi.Messages.clear();

  FileFaults::Arm(FileOp::Write, secondLibraryWrite);
  ColourReplace1To9();
  FileFaults::Disarm();
  EXPECT_EQ(ReadFileBytes(FLibraryPath), before);
  ASSERT_FALSE(FUi.Messages.empty());
  EXPECT_NE(FUi.Messages.back().Text.indexOf(
                "The library was not changed: the images rewritten before the failure "
                "were put back as they were."),
            -1)
      << FUi.Messages.back().Text.toStdString();
  EXPECT_EQ(FUi.Messages.back().Text.indexOf("Rewritten:"), -1) << "no longer true";
  EXPECT_EQ(Action("mnuUndo")->text(), "&Undo") << "nothing done to take back";
  EXPECT_FALSE(Action("mnuUndo")->isEnabled());
}

TEST_F(EditMenuTest, ClearUndoHistoryAsksFirstThenDropsEveryEditAndLeavesTheLibraryAsItIs) {
  OpenWith(1, Records());
  FUi.Answer("300");
  Click("sbEditX");
  FUi.Answer("-4");
  Click("sbEditY");
  Action("mnuUndo")->trigger();
  ASSERT_TRUE(Action("mnuUndo")->isEnabled());
  ASSERT_TRUE(Action("mnuRedo")->isEnabled());
  ASSERT_TRUE(Action("mnuClearUndoHistory")->isEnabled());
  const Bytes edited = ReadFileBytes(FLibraryPath);
  FUi.Messages.clear();

  FUi.YesNoAnswers.push_back(false);
  Action("mnuClearUndoHistory")->trigger();
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Kind, Kind::Question);
  EXPECT_TRUE(Action("mnuUndo")->isEnabled()) << "No keeps the history";

  FUi.YesNoAnswers.push_back(true);
  Action("mnuClearUndoHistory")->trigger();
  EXPECT_FALSE(Action("mnuUndo")->isEnabled());
  EXPECT_FALSE(Action("mnuRedo")->isEnabled());
  EXPECT_FALSE(Action("mnuClearUndoHistory")->isEnabled());
  EXPECT_EQ(ReadFileBytes(FLibraryPath), edited);
  for (const auto& message : FUi.Messages) {
    EXPECT_NE(message.Kind, Kind::Error) << message.Text.toStdString();
  }
  // Gone for good: a new window on the library finds nothing to undo.
  FUi.FileAnswers.push_back(QString::fromStdString(FLibraryPath));
  NewWindow().FormActivate();
  EXPECT_FALSE(Action("mnuUndo")->isEnabled());
  EXPECT_FALSE(Action("mnuRedo")->isEnabled());
}

// Undo names exactly the images its edit touched, also the first and the last of the library, so
// that every view of them (a contact-sheet cell, a Play Range frame) reads them again.
TEST_F(EditMenuTest, UndoAndRedoAnnounceTheImageTheyTouchedAtEitherEnd) {
  OpenWith(2, Records());
  std::vector<std::pair<int, int>> changed;
  QObject::connect(&FWindow->Session(), &LibrarySession::ImagesChanged,
                   [&](int first, int last) { changed.emplace_back(first, last); });
  for (int image : {0, 3}) {
    FUi.Answer(QString::number(image));
    Click("btnJump");
    FUi.Answer("42");
    Click("sbEditX");
    for (const char* command : {"mnuUndo", "mnuRedo"}) {
      changed.clear();
      Action(command)->trigger();
      EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{image, image}}))
          << command << " of image " << image;
    }
  }
}

// A key pressed while an undo runs (off the window's thread) is kept and runs once it has ended.
TEST_F(EditMenuTest, AKeyPressedDuringAnUndoIsNotLost) {
  OpenWith(2, Records());
  FUi.Answer("1");
  Click("btnJump");
  FUi.Answer("42");
  Click("sbEditX");
  ASSERT_EQ(Shown(), 1);
  bool posted = false;
  const QMetaObject::Connection busy =
      QObject::connect(&FWindow->Session(), &LibrarySession::BusyChanged, [&](bool isBusy) {
        if (!isBusy || posted) return;
        posted = true;
        // Arrives while the undo runs: the window's commands are disabled then.
        QApplication::postEvent(Control<QPushButton>("btnNext"),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
      });
  Action("mnuUndo")->trigger();
  QObject::disconnect(busy);
  ASSERT_TRUE(posted);
  QApplication::processEvents();
  EXPECT_EQ(Shown(), 3);  // Next from image 1, past the empty slot 2
  EXPECT_EQ(Action("mnuRedo")->text(), "&Redo Placement X of image 1");
}

}  // namespace
}  // namespace vorl::test
