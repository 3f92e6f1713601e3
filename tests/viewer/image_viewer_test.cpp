// The main window: start, opening a library, settings, resizing.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include <QDragEnterEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QRadioButton>
#include <QScrollArea>
#include <QUrl>

#include "library/library_format.h"
#include "platform/file_stream.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "ui/gauge.h"
#include "ui/marquee.h"
#include "ui/picture_view.h"
#include "viewer/viewer_fixture.h"
#include "viewer/viewer_settings.h"

namespace vorl::test {
namespace {

using Kind = ScriptedUiServices::MessageKind;

// Runs the main window against libraries written to a temporary folder and checks its title,
// labels, controls and session, the bytes left on disk and whether another stream may open the
// file. A new window asks for a library at once, so the file answer must be queued before the
// window is made; with none queued the dialog is cancelled and the window closes when events are
// processed. Parameterised suites repeat the opening for both library types and for a set of files
// that cannot be opened. The settings tests fill the stored key before the window starts and read
// it back after the window is destroyed.
TEST_F(ViewerTest, StartsAskingForALibraryAndCancellingEndsTheProgram) {
  TfrmImageViewer& window = NewWindow();
  EXPECT_EQ(window.windowTitle(), "VORL Image Viewer");
  ASSERT_EQ(FUi.FileDialogs.size(), 1u);
  EXPECT_EQ(FUi.FileDialogs[0].Title, "Open Library");
  EXPECT_EQ(FUi.FileDialogs[0].Filter, "VORL Image Library 256 (*.wil)");
  QApplication::processEvents();
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(FUi.Messages.empty());
}

TEST_F(ViewerTest, MergeStartsHiddenAndAutoEditStartsTicked) {
  NewWindow();
  EXPECT_FALSE(FWindow->findChild<QAction*>("mnuMerge")->isVisible());
  EXPECT_TRUE(FWindow->findChild<QAction*>("mnuAutoEditExports")->isChecked());
}

// The parameter is the library type, 1 or 2.
class OpenByTypeTest : public ViewerTest, public ::testing::WithParamInterface<int> {};

TEST_P(OpenByTypeTest, OpensTheLibraryIndexesEveryRecordAndShowsImageZero) {
  const int type = GetParam();
  // Pixels are given in stored order, bottom row first: 1 to 4 are the lower row of the picture
  // and 5 to 8 the upper one.
  TestRecord first{4, 2, -12, 7, {1, 2, 3, 4, 5, 6, 7, 8}, {9, 9, 9, 9}};
  const std::vector<TestRecord> records = {first, PatternRecord(3, 5), PatternRecord(120, 1)};
  TfrmImageViewer& window = OpenWith(type, records);

  EXPECT_EQ(window.windowTitle(), QString::fromStdString("VORL Image Viewer - " + FLibraryPath));
  EXPECT_EQ(Text("lblLibraryFormat"), QString("Library Type : %1").arg(type));
  EXPECT_EQ(window.Session().LibraryType(), type);
  const std::vector<int64_t> offsets = RecordOffsets(type, records);
  ASSERT_EQ(window.Session().Index().LastIndex, 2);
  // The index counts from 1: the offset of image k stands at entry k + 1, while LastIndex stays
  // the number of the last image, 2 for three records.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(window.Session().Index().Offsets[k + 1], offsets[k]);
  // The entry after the last record is 0.
  EXPECT_EQ(window.Session().Index().Offsets[4], 0);
  EXPECT_EQ(Control<QScrollBar>("sbImageSelect")->maximum(), 2);

  // Image 0: its first stored row is the picture's bottom row.
  const Bitmap8& picture = window.Session().Picture();
  ASSERT_EQ(picture.Width(), 4);
  ASSERT_EQ(picture.Height(), 2);
  // A scan line is read as a range of exactly Width bytes, so the two rows are compared pixel by
  // pixel.
  EXPECT_EQ(std::vector<uint8_t>(picture.ScanLine(0), picture.ScanLine(0) + 4),
            (std::vector<uint8_t>{5, 6, 7, 8}));
  EXPECT_EQ(std::vector<uint8_t>(picture.ScanLine(1), picture.ScanLine(1) + 4),
            (std::vector<uint8_t>{1, 2, 3, 4}));
  // Shown through the built-in palette: index 1 is 800000, index 5 is 800080.
  const QImage& shown = window.findChild<PictureView*>("imgItem")->Image();
  EXPECT_EQ(shown.pixel(0, 1), qRgb(0x80, 0x00, 0x00));
  EXPECT_EQ(shown.pixel(0, 0), qRgb(0x80, 0x00, 0x80));
  EXPECT_EQ(CapturePalette(window.Session().Picture().Palette())[4],
            0x00800000u);  // 000080 as 0x00BBGGRR

  EXPECT_EQ(Text("lblImageNumber"), "Image : 0 of 2");
  EXPECT_EQ(Text("lblDimensions"), "Dimensions : 4 x 2");
  EXPECT_EQ(Text("lbl1"), "Placement X : -12");
  EXPECT_EQ(Text("lbl2"), "Placement Y : 7");
  EXPECT_TRUE(FUi.Messages.empty());
  EXPECT_EQ(FUi.Cursor(), CursorShape::Default);
}

INSTANTIATE_TEST_SUITE_P(BothTypes, OpenByTypeTest, ::testing::Values(1, 2));

TEST_F(ViewerTest, TheLibraryIsHeldExclusivelyWhileOpen) {
  OpenWith(1, {PatternRecord(2, 2)});
  // Even an open for reading must be refused, since the window may write to the file at any edit.
  FileStream other;
  EXPECT_FALSE(other.Open(FLibraryPath, FileMode::Read).IsOk());
}

// One way in which a file fails to open. Make puts the file, or whatever stands in its place, at
// the path it is given, and Name also becomes part of the test's name, so it must be unique and
// hold only letters, digits or underscores.
struct BadLibrary {
  const char* Name;
  std::function<void(const std::string& path)> Make;
  const char* Reason;  // the message's second line
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its output instead of
// the raw bytes of the struct.
void PrintTo(const BadLibrary& library, std::ostream* os) { *os << library.Name; }

class OpenFailureTest : public ViewerTest, public ::testing::WithParamInterface<BadLibrary> {};

TEST_P(OpenFailureTest, ReportsErrorOpeningAndAsksAgain) {
  const std::string path = FDir.File("bad.wil");
  GetParam().Make(path);
  // A folder has no bytes to read, so it counts as empty. The comparison further down shows that a
  // failed open leaves the file as it was.
  const auto contents = [&path] { return FolderExists(path) ? Bytes{} : ReadFileBytes(path); };
  const Bytes before = contents();
  // Declared outside the if so that the stream stays open, and the file held, until the test ends.
  FileStream holder;  // used by the "held" case
  if (std::string(GetParam().Name) == "held") {
    ASSERT_TRUE(holder.Open(path, FileMode::Read).IsOk());
  }

  // Queued first because the window asks for a library as it starts.
  FUi.FileAnswers.push_back(QString::fromStdString(path));
  TfrmImageViewer& window = NewWindow();
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Kind, Kind::Error);
  EXPECT_EQ(FUi.Messages[0].Text,
            QString::fromStdString("Error opening " + path + "\n" + GetParam().Reason));
  // As long as no library has been opened, cancelling the dialog ends the program; the rest of the
  // test relies on this.
  EXPECT_FALSE(window.LibraryOpenedOnce());
  EXPECT_EQ(FUi.Cursor(), CursorShape::Default);
  EXPECT_EQ(contents(), before);

  // Back from the message box, the open dialog is shown anew; cancelling it ends the program.
  QApplication::processEvents();
  EXPECT_EQ(FUi.FileDialogs.size(), 2u);
  // The first round of events brings the second dialog, which is cancelled for want of an answer.
  // This round lets the window close.
  QApplication::processEvents();
  EXPECT_FALSE(window.isVisible());
}

// The suite name joins these cases to both OpenFailureTest tests, including the one further down.
// Each case runs once with no library open and once over an open one.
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
                     // The file has to be written before its write permission is taken away. The
                     // library inside is whole, so the permission is the one thing that stops it.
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

TEST_F(ViewerTest, RandomBytesAreWalkedLikeALibraryWithoutHarm) {
  Bytes noise(5000);
  uint32_t seed = 12345;
  // A fixed seed gives the same 5000 bytes on each run, so a failure can be repeated. The
  // arithmetic is unsigned and wraps, and bits 16 to 23 of each state become the byte.
  for (uint8_t& b : noise) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  const std::string path = FDir.File("noise.wil");
  WriteFileBytes(path, noise);
  FUi.FileAnswers.push_back(QString::fromStdString(path));
  TfrmImageViewer& window = NewWindow();
  // Noise longer than a type 1 header counts as a library: the open succeeds, and what the walk
  // makes of the bytes is left open here.
  EXPECT_TRUE(window.LibraryOpenedOnce());
  EXPECT_EQ(ReadFileBytes(path), noise);
  // Step through whatever was found; nothing may crash or write.
  for (int i = 0; i < 10 && Enabled("btnNext"); ++i) Click("btnNext");
  EXPECT_EQ(ReadFileBytes(path), noise);
}

// File > Open of a file that cannot be opened (or holds no image) while a library is open: the
// library that was open stays open, held and shown, the message says why the other could not be
// opened, and the library is still edited through the window.
TEST_P(OpenFailureTest, AfterALibraryKeepsItOpenAndShown) {
  // The two images differ in size and placement, so the labels tell which one is shown.
  const std::vector<TestRecord> records = {PatternRecord(2, 2), PatternRecord(3, 3, 1, 4, 5)};
  TfrmImageViewer& window = OpenWith(1, records);
  // Moving to image 1 matters: a window that had been reset or had loaded the library afresh would
  // show image 0.
  Click("btnNext");
  const std::string path = FDir.File("bad.wil");
  GetParam().Make(path);
  const auto contents = [&path] { return FolderExists(path) ? Bytes{} : ReadFileBytes(path); };
  const Bytes before = contents();
  FileStream holder;  // used by the "held" case
  if (std::string(GetParam().Name) == "held") {
    ASSERT_TRUE(holder.Open(path, FileMode::Read).IsOk());
  }
  int libraryChanges = 0;
  // The counter catches a change that is announced and then undone, which the final state alone
  // would not show.
  QObject::connect(&window.Session(), &LibrarySession::LibraryChanged, [&] { ++libraryChanges; });

  FUi.FileAnswers.push_back(QString::fromStdString(path));
  window.OpenLibrary();
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Kind, Kind::Error);
  EXPECT_EQ(FUi.Messages[0].Text,
            QString::fromStdString("Error opening " + path + "\n" + GetParam().Reason));
  EXPECT_EQ(contents(), before);
  EXPECT_EQ(libraryChanges, 0);
  EXPECT_EQ(FUi.Cursor(), CursorShape::Default);

  // Still open, held and shown as it was.
  EXPECT_EQ(window.Session().LibraryFileName(), FLibraryPath);
  EXPECT_EQ(window.Session().Index().LastIndex, 1);
  FileStream other;
  // The failed attempt must not have dropped the hold on the first library, even for a moment that
  // lasts until now.
  EXPECT_FALSE(other.Open(FLibraryPath, FileMode::Read).IsOk());
  EXPECT_EQ(window.windowTitle(), QString::fromStdString("VORL Image Viewer - " + FLibraryPath));
  EXPECT_EQ(Text("lblImageNumber"), "Image : 1 of 1");
  EXPECT_EQ(Text("lblDimensions"), "Dimensions : 3 x 3");
  EXPECT_EQ(Text("lblLibraryFormat"), "Library Type : 1");
  EXPECT_EQ(Text("lbl1"), "Placement X : 4");
  EXPECT_EQ(window.Session().Picture().Width(), 3);
  for (const char* control : {"btnPrev", "btnExport", "btnImport", "btnJump", "sbEditX"}) {
    EXPECT_TRUE(Enabled(control)) << control;
  }
  // An edit still reaches the library.
  FUi.Answer("-7");
  Click("sbEditX");
  EXPECT_EQ(Text("lbl1"), "Placement X : -7");
  FWindow.reset();
  std::vector<TestRecord> edited = records;
  edited[1].X = -7;
  // The whole file is compared with a library built from the edited records, so the edit must
  // change X of image 1 and no other byte.
  EXPECT_EQ(ReadFileBytes(FLibraryPath), LibraryBytes(1, edited));
}

// The open library opened again is let go first (its own lock would refuse it): when it can no
// longer be opened, nothing is left open, and the window stands as it does with no library.
TEST_F(ViewerTest, AFailedReopenOfTheOpenLibraryLeavesNothingToStepInto) {
  TfrmImageViewer& window = OpenWith(1, {PatternRecord(2, 2), PatternRecord(3, 3)});
  Click("btnNext");
  // The hold turns away other FileStreams but not this plain write, so the file can be changed
  // under the open window.
  WriteFileBytes(FLibraryPath, LibraryBytes(1, {}));  // cut to its header meanwhile
  FUi.FileAnswers.push_back(QString::fromStdString(FLibraryPath));
  window.OpenLibrary();
  EXPECT_EQ(FUi.Texts().back(),
            QString::fromStdString("Error opening " + FLibraryPath + "\nThe file holds no image."));
  EXPECT_FALSE(window.Session().IsOpen());
  // The index must be emptied along with the session, or stepping could still follow an old
  // offset.
  EXPECT_FALSE(window.Session().Index().HoldsRecord(1));
  // The window stands as it does with no library: nothing to step into or act on.
  EXPECT_EQ(window.windowTitle(), "VORL Image Viewer");
  // Without a library the label reads "Index : 0" rather than "Image : n of m", so it cannot be
  // mistaken for a first image.
  EXPECT_EQ(Text("lblImageNumber"), "Index : 0");
  EXPECT_EQ(Text("lblDimensions"), "Dimensions : 0 x 0");
  EXPECT_EQ(Text("lblLibraryFormat"), "Library Type :");
  EXPECT_EQ(Text("lbl1"), "Placement X : 0");
  EXPECT_EQ(Control<QScrollBar>("sbImageSelect")->maximum(), 0);
  EXPECT_TRUE(window.Session().Picture().Empty());
  for (const char* control : {"btnPrev", "btnNext", "btnExport", "btnImport", "btnJump",
                              "sbImageSelect", "sbEditX", "sbEditY"}) {
    EXPECT_FALSE(Enabled(control)) << control;
  }
  for (const char* command : {"mnuExport", "mnuImport", "mnuExportRange", "mnuExportToClipBoard",
                              "mnuBuildNewLibrary", "mnuMerge", "mnuColourReplace"}) {
    EXPECT_FALSE(FWindow->findChild<QAction*>(command)->isEnabled()) << command;
  }
  EXPECT_TRUE(FWindow->findChild<QAction*>("mnuOpen")->isEnabled());
  // The file is free again, and no dialog is forced on the user.
  {
    // The inner block closes this stream again. Left open, it would hold the file and make the
    // reopening below fail.
    FileStream other;
    EXPECT_TRUE(other.Open(FLibraryPath, FileMode::ReadWrite).IsOk());
  }
  QApplication::processEvents();
  // A library was opened earlier in this run, so the failure neither brings up the dialog again
  // nor closes the window.
  EXPECT_TRUE(window.isVisible());
  // Opening one again brings every command back.
  WriteFileBytes(FLibraryPath, LibraryBytes(1, {PatternRecord(2, 2), PatternRecord(3, 3)}));
  FUi.FileAnswers.push_back(QString::fromStdString(FLibraryPath));
  window.OpenLibrary();
  EXPECT_EQ(Text("lblImageNumber"), "Image : 0 of 1");
  EXPECT_TRUE(Enabled("btnNext"));
  EXPECT_FALSE(Enabled("btnPrev"));
  EXPECT_TRUE(Enabled("btnExport"));
  EXPECT_TRUE(FWindow->findChild<QAction*>("mnuExportRange")->isEnabled());
  window.OpenLibrary();  // cancelled: the library is kept
  QApplication::processEvents();
  EXPECT_TRUE(window.isVisible());
}

// Another library that opens replaces the one that was open, which is let go.
TEST_F(ViewerTest, AnotherLibraryReplacesTheOpenOneWhichIsFreeAgain) {
  TfrmImageViewer& window = OpenWith(1, {PatternRecord(2, 2), PatternRecord(3, 3)});
  // Type, size and number of images all differ from the first library, so a label left from it
  // would be noticed.
  const std::string second = WriteTestLibrary(FDir.File("second.wil"), 2, {PatternRecord(4, 1)});
  FUi.FileAnswers.push_back(QString::fromStdString(second));
  window.OpenLibrary();
  EXPECT_TRUE(FUi.Messages.empty());
  EXPECT_EQ(window.Session().LibraryFileName(), second);
  // One image makes 0 the last index, hence 0 of 0.
  EXPECT_EQ(Text("lblImageNumber"), "Image : 0 of 0");
  EXPECT_EQ(Text("lblLibraryFormat"), "Library Type : 2");
  FileStream first;
  EXPECT_TRUE(first.Open(FLibraryPath, FileMode::ReadWrite).IsOk());
  FileStream held;
  // The hold has moved along: the first file can be opened for writing while the second refuses
  // even a reader.
  EXPECT_FALSE(held.Open(second, FileMode::Read).IsOk());
}

// A library whose file ends inside an image (a demo cut short; its header counts 55) opens with
// what the walk finds, and the window says once, at open, what is missing; stepping says nothing.
TEST_F(ViewerTest, ALibraryCutShortOpensAndSaysSoOnce) {
  const std::vector<TestRecord> records = {PatternRecord(4, 3, 1), PatternRecord(5, 5, 2)};
  // The header is made to count 55 although two records follow. The message reports that number,
  // while the label goes by the two records the walk finds.
  Bytes cut = LibraryBytes(2, records, 55);
  // Image 1 is 5 x 5 and needs 25 bytes of pixels. Taking 7 off the end breaks into them but
  // leaves the record's size readable, which is why its dimensions can still be shown.
  cut.resize(cut.size() - 7);
  const std::string path = FDir.File("cut.wil");
  WriteFileBytes(path, cut);
  FUi.FileAnswers.push_back(QString::fromStdString(path));
  TfrmImageViewer& window = NewWindow();
  EXPECT_TRUE(window.LibraryOpenedOnce());
  EXPECT_EQ(Text("lblImageNumber"), "Image : 0 of 1");
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Kind, Kind::Information);
  EXPECT_EQ(FUi.Messages[0].Text,
            QString::fromStdString("The library file " + path +
                                   " ends inside image 1, and its header counts 55 images: it may "
                                   "have been cut short. Its images are shown as far as the file "
                                   "holds them."));
  Click("btnNext");
  EXPECT_EQ(Text("lblImageNumber"), "Image : 1 of 1");
  EXPECT_EQ(Text("lblDimensions"), "Dimensions : 5 x 5");
  Click("btnPrev");
  // Still one message after stepping onto the damaged image and back.
  EXPECT_EQ(FUi.Messages.size(), 1u);

  // A whole library opened next says nothing.
  const std::string whole = WriteTestLibrary(FDir.File("whole.wil"), 1, records);
  FUi.FileAnswers.push_back(QString::fromStdString(whole));
  window.OpenLibrary();
  EXPECT_EQ(window.Session().LibraryFileName(), whole);
  // The count stays at 1, so the notice belongs to the cut file and is not repeated for the whole
  // one opened after it.
  EXPECT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(ReadFileBytes(path), cut);
}

TEST_F(ViewerTest, ALibraryGivenByARelativePathIsKnownByItsFullPath) {
  WriteTestLibrary(FDir.File("here.wil"), 1, {PatternRecord(2, 2)});
  const std::filesystem::path before = std::filesystem::current_path();
  // The current folder belongs to the whole process, so the old one is kept above and put back
  // right after the open.
  std::filesystem::current_path(FDir.Path());
  TfrmImageViewer& window = NewWindow();  // the open dialog is cancelled
  window.OpenLibraryFile("here.wil");     // as from the command line
  std::filesystem::current_path(before);
  // Checked after the folder has been changed back: the full path must have been worked out when
  // the library was opened, not when the title is read.
  EXPECT_EQ(window.windowTitle(),
            QString::fromStdString("VORL Image Viewer - " + FDir.File("here.wil")));
  Click("btnExport");  // cancelled: it starts in the library's folder
  EXPECT_EQ(FUi.FileDialogs.back().InitialFolder, QString::fromStdString(FDir.Path() + "/"));
}

TEST_F(ViewerTest, ThePictureAreaIsWhiteBeforeAnyPicture) {
  NewWindow();  // the open dialog is cancelled
  QScrollArea* box = Control<QScrollArea>("sbImage");
  EXPECT_EQ(FWindow->findChild<PictureView*>("imgItem")->size(), QSize(0, 0));
  const QImage shot = box->viewport()->grab().toImage();
  // Reading a pixel of a null image gives no usable colour, so the test stops here if nothing was
  // drawn.
  ASSERT_FALSE(shot.isNull());
  // The points run from the corner well into the area, to catch a small patch of another colour as
  // well as a wholly wrong background.
  for (const QPoint at : {QPoint(1, 1), QPoint(50, 15), QPoint(99, 29), QPoint(200, 200)}) {
    EXPECT_EQ(shot.pixelColor(at), QColor(Qt::white)) << at.x() << "," << at.y();
  }
}

TEST_F(ViewerTest, ReopeningTheOpenLibraryWorks) {
  TfrmImageViewer& window = OpenWith(2, {PatternRecord(2, 2), PatternRecord(3, 3)});
  // The window itself holds this file, so it has to let go before it can open the same path again.
  // Both images must be found once more.
  FUi.FileAnswers.push_back(QString::fromStdString(FLibraryPath));
  window.OpenLibrary();
  EXPECT_TRUE(FUi.Messages.empty());
  EXPECT_EQ(window.Session().Index().LastIndex, 1);
  EXPECT_EQ(Text("lblImageNumber"), "Image : 0 of 1");
}

TEST_F(ViewerTest, CancellingOpenLaterKeepsTheLibrary) {
  TfrmImageViewer& window = OpenWith(1, {PatternRecord(2, 2)});
  // Unlike at the start, a library has been opened already, so cancelling neither closes the
  // window nor drops the library.
  window.OpenLibrary();  // no answer queued: cancelled
  QApplication::processEvents();
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.Session().IsOpen());
}

TEST_F(ViewerTest, CommandsAreDisabledWhileTheWalkRunsOffTheWindowsThread) {
  // 250 records give the walk safe points after 100 and 200 and end before a third.
  std::vector<TestRecord> records(250, PatternRecord(1, 1));
  bool sawEnabled = false;
  bool sawGauge = true;
  int pumps = 0;
  // The safe-point callback is set from within OpenWith because it uses the window and must be in
  // place before the walk begins.
  OpenWith(1, records, "lib.wil", [&] {
    AtSafePoints([&] {
      ++pumps;
      // The two flags gather over all calls: one enabled moment sets sawEnabled for good, and one
      // hidden gauge clears sawGauge for good.
      sawEnabled |= FWindow->centralWidget()->isEnabled() || FWindow->menuBar()->isEnabled();
      sawGauge &= Control<Gauge>("gExportRange")->isVisible();
    });
  });
  // Without this count the flags would keep their starting values and pass even if the callback
  // had never run.
  EXPECT_EQ(pumps, 2);  // after records 100 and 200
  EXPECT_FALSE(sawEnabled);
  EXPECT_TRUE(sawGauge);
  EXPECT_TRUE(FWindow->centralWidget()->isEnabled());
  EXPECT_FALSE(Control<Gauge>("gExportRange")->isVisible());
}

TEST_F(ViewerTest, ResizingKeepsTheCreditsTextNearTheBottomRightCorner) {
  TfrmImageViewer& window = OpenWith(1, {PatternRecord(2, 2)});
  QWidget* client = window.centralWidget();
  EXPECT_EQ(client->size(),
            QSize(TfrmImageViewer::kDesignClientWidth, TfrmImageViewer::kDesignClientHeight));
  EXPECT_EQ(Control<QWidget>("sbImage")->geometry(), QRect(5, 31, 372, 318));
  // The smallest window: outer 585 × 485.
  window.resize(window.minimumSize());
  QApplication::processEvents();
  // The minimum size is that of the outer window, so the frame is taken off to get the client
  // area.
  EXPECT_EQ(client->size(),
            QSize(585 - TfrmImageViewer::kFrameWidth, 485 - TfrmImageViewer::kFrameHeight));
  EXPECT_EQ(Control<Marquee>("Marquee")->pos(), QPoint(373, 319));
  // Anchored controls follow their edges.
  window.resize(window.width() + 100, window.height() + 50);
  QApplication::processEvents();
  // From the design size to the minimum the client lost 20 in width and 1 in height, and has now
  // gained 100 and 50. The box is tied to all four edges and becomes 452 x 367.
  EXPECT_EQ(Control<QWidget>("sbImage")->size(), QSize(372 - 20 + 100, 318 - 1 + 50));
  // This button keeps its distance from the left and the bottom, so only y moves, to 452. The
  // check box below keeps to the right and the top, so only x moves, to 475.
  EXPECT_EQ(Control<QWidget>("btnNext")->pos(), QPoint(61, 403 - 1 + 50));
  EXPECT_EQ(Control<QWidget>("cbInvertBackground")->pos(), QPoint(395 - 20 + 100, 144));
}

// Settings: what a run starts with and what it leaves behind.
class SettingsTest : public ViewerTest {
 protected:
  std::string SettingsFile() const { return SettingsKey::FileForKey(kSettingsKey); }
  // Writes values as an earlier run would have left them. It must be called before the window is
  // made, since the window takes its settings as it starts.
  void Store(const std::function<void(SettingsKey&)>& fill) {
    SettingsKey key;
    ASSERT_TRUE(key.Open(kSettingsKey).IsOk());
    fill(key);
    ASSERT_TRUE(key.Close().IsOk());
  }
  // Gives the eight bytes of a double as they lie in memory, the form in which the zoom factor is
  // stored. On a little-endian machine 1.0 becomes six zero bytes, then F0 and 3F.
  static std::vector<uint8_t> Double(double value) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
  }
};

TEST_F(SettingsTest, FirstRunStartsWithDefaultsAndLeavesAllFiveValues) {
  {
    TfrmImageViewer& window = OpenWith(1, {PatternRecord(2, 2)});
    EXPECT_EQ(window.Zoom(), 1.0f);
    EXPECT_TRUE(Control<QRadioButton>("rb100")->isChecked());
    EXPECT_FALSE(Control<QCheckBox>("cbInvertBackground")->isChecked());
    EXPECT_FALSE(Control<QCheckBox>("cbAutoCentre")->isChecked());
    EXPECT_TRUE(window.EditorPath().isEmpty());
    EXPECT_TRUE(FWindow->findChild<QAction*>("mnuAutoEditExports")->isChecked());
    // The settings are read back after the window is gone. The reference above is dead from here
    // on, and the block keeps it from being used.
    FWindow.reset();
  }
  SettingsKey key;
  ASSERT_TRUE(key.OpenFile(SettingsFile()).IsOk());
  // A missing value comes back as null, so this check stands before the first dereference.
  ASSERT_NE(key.Find("Zoom"), nullptr);
  EXPECT_EQ(key.Find("Zoom")->Type, SettingsType::Binary);
  EXPECT_EQ(key.Find("Zoom")->Binary, Double(1.0));
  EXPECT_EQ(key.Find("Invert")->Integer, 0);
  EXPECT_EQ(key.Find("Centre")->Integer, 0);
  EXPECT_EQ(key.Find("ImageEditor")->Type, SettingsType::String);
  EXPECT_EQ(key.Find("AutoEdit")->Integer, 1);
}

TEST_F(SettingsTest, StoredValuesAreRestoredAndWrittenBack) {
  Store([](SettingsKey& key) {
    key.SetBinary("Zoom", Double(4.0));
    key.SetInt32("Invert", 1);
    // A number other than 0 or 1 still ticks the box, but it is written back as 1, as the check
    // after the run shows.
    key.SetInt32("Centre", 7);
    key.SetString("ImageEditor", "/usr/bin/my editor");
    key.SetInt32("AutoEdit", 0);
  });
  {
    TfrmImageViewer& window = OpenWith(1, {PatternRecord(2, 2)});
    EXPECT_EQ(window.Zoom(), 4.0f);
    EXPECT_TRUE(Control<QRadioButton>("rb400")->isChecked());
    EXPECT_EQ(Control<QScrollBar>("sbZoom")->value(), 1);
    EXPECT_TRUE(Control<QCheckBox>("cbInvertBackground")->isChecked());
    EXPECT_TRUE(Control<QCheckBox>("cbAutoCentre")->isChecked());
    EXPECT_EQ(window.EditorPath(), "/usr/bin/my editor");
    EXPECT_FALSE(FWindow->findChild<QAction*>("mnuAutoEditExports")->isChecked());
    // The 2 x 2 picture at factor 4 gives 8 x 8, so the restored zoom reaches the picture and not
    // just the button.
    EXPECT_EQ(window.findChild<PictureView*>("imgItem")->size(), QSize(8, 8));
    FWindow.reset();
  }
  SettingsKey key;
  ASSERT_TRUE(key.OpenFile(SettingsFile()).IsOk());
  EXPECT_EQ(key.Find("Zoom")->Binary, Double(4.0));
  EXPECT_EQ(key.Find("Centre")->Integer, 1);
  EXPECT_EQ(key.Find("ImageEditor")->Text, "/usr/bin/my editor");
  EXPECT_EQ(key.Find("AutoEdit")->Integer, 0);
}

TEST_F(SettingsTest, AFactorWithoutAButtonIsUsedWithOneHundredPercentChecked) {
  Store([](SettingsKey& key) { key.SetBinary("Zoom", Double(3.0)); });
  // The picture is 3 x 2, so factor 3 gives 9 x 6. The checked button says 100 percent, but the
  // stored factor is the one in use.
  TfrmImageViewer& window = OpenWith(1, {PatternRecord(3, 2)});
  EXPECT_EQ(window.Zoom(), 3.0f);
  EXPECT_TRUE(Control<QRadioButton>("rb100")->isChecked());
  EXPECT_EQ(window.findChild<PictureView*>("imgItem")->size(), QSize(9, 6));
}

TEST_F(SettingsTest, AGarbageSettingsFileStartsWithDefaults) {
  // No window has run yet in this test, so the folder for the settings file is made first.
  ASSERT_TRUE(CreateFolders(GetFileFolder(SettingsFile())));
  // A stray byte stands before the name, no value follows the equals sign, and the rest are
  // control bytes.
  WriteFileBytes(SettingsFile(), {0xff, 'Z', 'o', 'o', 'm', '=', '\n', 0, 1, 2});
  TfrmImageViewer& window = OpenWith(1, {PatternRecord(2, 2)});
  EXPECT_EQ(window.Zoom(), 1.0f);
  EXPECT_TRUE(FWindow->findChild<QAction*>("mnuAutoEditExports")->isChecked());
}

}  // namespace
}  // namespace vorl::test

namespace vorl::test {
namespace {

TEST_F(ViewerTest, DroppingALibraryOntoTheWindowOpensIt) {
  TfrmImageViewer& window = OpenWith(1, {PatternRecord(2, 2)});
  // The dropped library has another type than the open one, so the type alone tells which is
  // loaded.
  const std::string other = WriteTestLibrary(FDir.File("other.wil"), 2, {PatternRecord(7, 3)});
  // Sends the enter and the drop in the order a real drag brings them, and returns whether the
  // enter was accepted. sendEvent delivers at once, so the data and the events can live on the
  // stack.
  auto drop = [&](const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &dropped);
    return enter.isAccepted();
  };
  // The drop is sent even though the enter was refused, and the open library must still stay as it
  // is.
  EXPECT_FALSE(drop(QString::fromStdString(FDir.File("picture.bmp"))));
  EXPECT_EQ(window.Session().LibraryType(), 1);
  EXPECT_TRUE(drop(QString::fromStdString(other)));
  // Checked straight after the drop: the library is open by the time the event has been handled.
  EXPECT_EQ(window.Session().LibraryFileName(), other);
  EXPECT_EQ(window.Session().LibraryType(), 2);
  EXPECT_EQ(Text("lblDimensions"), "Dimensions : 7 x 3");
}

}  // namespace
}  // namespace vorl::test
