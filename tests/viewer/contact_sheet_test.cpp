// The contact sheet: what it draws, how it moves the main window, and that it follows every change
// the main window announces.
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "builder/ufrmBuildNewLibrary.h"
#include "colour/colour_panel.h"
#include "colour/ufrmColourReplace.h"
#include "library/palette.h"
#include "platform/bmp_codec.h"
#include "platform/paths.h"
#include "platform/png_reader.h"
#include "sheet/sheet_layout.h"
#include "viewer/ufrmContactSheet.h"
#include "viewer/viewer_fixture.h"

namespace vorl::test {
namespace {

QRgb Colour(int index) {
  const Rgb& c = BuiltInPalette()[static_cast<size_t>(index)];
  return qRgb(c.red, c.green, c.blue);
}

// What the window announced, in order.
struct Announcements {
  std::vector<std::pair<int, int>> Images;
  int Library = 0;
  std::vector<int> Current;
};

class ContactSheetTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    // Colour Replace passes its working copy through the current folder: keep it in the test's.
    FOldFolder = std::filesystem::current_path();
    std::filesystem::current_path(FDir.Path());
  }
  void TearDown() override {
    FWindow.reset();
    std::filesystem::current_path(FOldFolder);
  }

  TfrmContactSheet& OpenSheet() {
    Announce();
    FWindow->findChild<QAction*>("mnuContactSheet")->trigger();
    TfrmContactSheet* sheet = FWindow->findChild<TfrmContactSheet*>();
    EXPECT_NE(sheet, nullptr);
    sheet->resize(640, 480);
    QApplication::processEvents();
    return *sheet;
  }
  void Announce() {
    connect(&FWindow->Session(), &LibrarySession::ImagesChanged,
            [this](int first, int last) { FHeard.Images.emplace_back(first, last); });
    connect(&FWindow->Session(), &LibrarySession::LibraryChanged, [this] { ++FHeard.Library; });
    connect(&FWindow->Session(), &LibrarySession::CurrentChanged,
            [this](int index) { FHeard.Current.push_back(index); });
  }
  template <typename Receiver, typename Slot>
  void connect(LibrarySession* sender, Receiver signal, Slot slot) {
    QObject::connect(sender, signal, sender, slot);
  }

  // The grid as painted now.
  static QImage Shot(TfrmContactSheet& sheet) { return sheet.Grid()->grab().toImage(); }
  // The colour of pixel (x, y) of an image's picture as the sheet drew it.
  static QRgb PicturePixel(TfrmContactSheet& sheet, int image, const CellFit& fit, int x, int y) {
    const SheetRect at = sheet.Layout().PictureRect(image, fit);
    const int top = sheet.RowScrollBar()->value();
    return Shot(sheet).pixel(static_cast<int>(at.X) + x, static_cast<int>(at.Y) - top + y);
  }
  static void ClickCell(TfrmContactSheet& sheet, int image) {
    const QPoint at = sheet.CellRect(image).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, sheet.Grid()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sheet.Grid(), &press);
  }
  static void ClickAt(TfrmContactSheet& sheet, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, sheet.Grid()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sheet.Grid(), &press);
  }
  static void Key(TfrmContactSheet& sheet, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&sheet, &press);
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

  Announcements FHeard;
  std::filesystem::path FOldFolder;
};

// Image 0: 3 × 2 from 0 (its bottom-left pixel is index 0); 1: an empty slot; 2: 200 × 100, larger
// than a cell; 3: 5 × 5.
std::vector<TestRecord> MixedRecords() {
  return {PatternRecord(3, 2, 0), PatternRecord(1, 1), PatternRecord(200, 100, 7),
          PatternRecord(5, 5, 2)};
}

TEST_F(ContactSheetTest, DrawsEachImageFittedTheEmptySlotOutlinedAndTheShownOneHighlighted) {
  OpenWith(1, MixedRecords());
  TfrmContactSheet& sheet = OpenSheet();
  ASSERT_EQ(sheet.ImageCount(), 4);
  EXPECT_EQ(sheet.Highlighted(), 0);
  ASSERT_EQ(sheet.Layout().Cell, TfrmContactSheet::kDefaultCell);

  // 1:1 images: the top row is the last stored row.
  const CellFit small = FitToCell(3, 2, 64);
  EXPECT_EQ(PicturePixel(sheet, 0, small, 0, 0), Colour(3));
  EXPECT_EQ(PicturePixel(sheet, 0, small, 0, 1), Colour(0));
  EXPECT_EQ(PicturePixel(sheet, 3, FitToCell(5, 5, 64), 4, 0), Colour(2 + 20 + 4));
  // Shrunk nearest neighbour to 64 × 32: drawn pixel (0, 0) takes source column 1 of row 1 from
  // the top (stored row 98).
  const CellFit shrunk = FitToCell(200, 100, 64);
  ASSERT_EQ(shrunk, (CellFit{64, 32, 0.32}));
  EXPECT_EQ(PicturePixel(sheet, 2, shrunk, 0, 0), Colour((7 + 98 * 200 + 1) % 256));

  const QImage shot = Shot(sheet);
  const QRect empty = sheet.CellRect(1);
  EXPECT_EQ(shot.pixel(empty.topLeft()), Colour(233));
  EXPECT_EQ(shot.pixel(empty.center()), Colour(0));
  const QRect shown = sheet.CellRect(0);
  EXPECT_EQ(shot.pixel(shown.left() - 2, shown.center().y()), Colour(249));
  EXPECT_NE(shot.pixel(sheet.CellRect(3).left() - 2, shown.center().y()), Colour(249));

  // The background follows Invert Background, and index 0 shows as 255.
  Control<QCheckBox>("cbInvertBackground")->setChecked(true);
  EXPECT_EQ(Shot(sheet).pixel(1, 1), qRgb(255, 255, 255));
  EXPECT_EQ(PicturePixel(sheet, 0, small, 0, 1), Colour(255));
  EXPECT_EQ(Shot(sheet).pixel(empty.topLeft()), Colour(230));
}

TEST_F(ContactSheetTest, AClickShowsThatImageAndKeysMoveThroughTheSheetSkippingEmptySlots) {
  std::vector<TestRecord> records(30, PatternRecord(4, 4, 9));
  records[5] = PatternRecord(1, 1);
  OpenWith(2, records);
  TfrmContactSheet& sheet = OpenSheet();
  const int columns = sheet.Layout().Columns;
  ASSERT_GT(columns, 2);

  ClickCell(sheet, 7);
  EXPECT_EQ(Shown(), 7);
  EXPECT_EQ(sheet.Highlighted(), 7);
  ASSERT_FALSE(FHeard.Current.empty());  // fails this test alone, not the binary
  EXPECT_EQ(FHeard.Current.back(), 7);
  Key(sheet, Qt::Key_Left);
  EXPECT_EQ(Shown(), 6);
  Key(sheet, Qt::Key_Left);  // 5 is empty: going back passes it
  EXPECT_EQ(Shown(), 4);
  Key(sheet, Qt::Key_Right);  // and going on passes it too
  EXPECT_EQ(Shown(), 6);
  Key(sheet, Qt::Key_Down);
  EXPECT_EQ(Shown(), 6 + columns);
  Key(sheet, Qt::Key_Up);
  EXPECT_EQ(Shown(), 6);
  Key(sheet, Qt::Key_End);
  EXPECT_EQ(Shown(), 29);
  EXPECT_EQ(sheet.VisibleImages().second, 29);  // kept in view
  Key(sheet, Qt::Key_PageDown);
  EXPECT_EQ(Shown(), 29);
  Key(sheet, Qt::Key_Home);
  EXPECT_EQ(Shown(), 0);
  EXPECT_EQ(sheet.VisibleImages().first, 0);
  EXPECT_TRUE(FWindow->findChild<QPushButton*>("btnNext")->isEnabled());
  EXPECT_FALSE(FWindow->findChild<QPushButton*>("btnPrev")->isEnabled());

  // A click on an empty slot is a Jump to it: Skip Empty Slots moves on to the next image.
  ClickCell(sheet, 5);
  EXPECT_EQ(Shown(), 6);
  // The cell slider is 32 to 256 pixels and refits the cells.
  auto* slider = sheet.findChild<QSlider*>("tbCellSize");
  EXPECT_EQ(slider->minimum(), 32);
  EXPECT_EQ(slider->maximum(), 256);
  slider->setValue(32);
  EXPECT_EQ(sheet.Layout().Cell, 32);
  EXPECT_GT(sheet.Layout().Columns, columns);
}

// Save Sheet asks the range (the images in view proposed) and the file, and writes the sheet with
// the grid's cell size: indexes as shown (Invert Background followed), or with Transparent
// colours whose index 0 is clear. A cancel or a wrong range writes nothing.
TEST_F(ContactSheetTest, SaveSheetWritesTheRangeAsIndexesOrTransparentColours) {
  OpenWith(1, {PatternRecord(20, 10, 0), PatternRecord(1, 1), PatternRecord(30, 20, 5)});
  TfrmContactSheet& sheet = OpenSheet();
  auto* save = sheet.findChild<QPushButton*>("btnSaveSheet");
  auto* transparent = sheet.findChild<QCheckBox*>("cbTransparent");
  ASSERT_NE(save, nullptr);
  ASSERT_NE(transparent, nullptr);
  const SheetLayout& layout = sheet.Layout();
  const size_t dialogs = FUi.FileDialogs.size();

  FUi.Cancel();  // the first image
  save->click();
  FUi.Answer("2");
  FUi.Answer("0");  // last before first
  save->click();
  ASSERT_FALSE(FUi.Messages.empty());
  EXPECT_NE(FUi.Messages.back().Text.indexOf("from 0 to 2"), -1)
      << FUi.Messages.back().Text.toStdString();
  EXPECT_EQ(FUi.FileDialogs.size(), dialogs);

  for (const bool clear : {false, true}) {
    transparent->setChecked(clear);
    const QString path = QString::fromStdString(FDir.File(clear ? "clear.png" : "shown.png"));
    FUi.InputAnswers.clear();
    FUi.InputDefaults.clear();
    FUi.Answer("0");
    FUi.Answer("2");
    FUi.FileAnswers.push_back(path);
    save->click();
    // The images in view are proposed: all three.
    EXPECT_EQ(FUi.InputDefaults, (QStringList{"0", "2"}));
    ASSERT_GT(FUi.FileDialogs.size(), dialogs);
    EXPECT_EQ(FUi.FileDialogs.back().Filter, clear ? "PNG, transparent (*.png)" : "PNG (*.png)");
    DecodedPicture written;
    ASSERT_TRUE(LoadPngFile(path.toStdString(), written));
    EXPECT_EQ(written.Indexed, !clear);
    EXPECT_EQ(written.Width, layout.Gap + 3 * layout.PitchX());
    // Image 0's top-left pixel is index 0: transparent, or shown as index 0.
    const CellFit fit = FitToCell(20, 10, layout.Cell);
    const SheetRect at = layout.PictureRect(0, fit);
    const auto x = static_cast<int>(at.X) + 0;
    const auto y = static_cast<int>(at.Y) + 9;  // the record's first stored row is the bottom one
    if (clear) {
      EXPECT_EQ(written.Colours.Pixels[4 * (static_cast<size_t>(y) * written.Width + x) + 3], 0);
    } else {
      EXPECT_EQ(written.Image.Pixel(x, y), 0);
    }
  }
  EXPECT_EQ(FUi.Cursor(), CursorShape::Default);
}

// Save Sheet writes through the session's runner: at its safe points (one a row of cells) the
// session is busy, the main window's controls wait, the sheet's gauge shows and its own Save Sheet
// is refused; afterwards all is as before and the sheet is written.
TEST_F(ContactSheetTest, SaveSheetRunsThroughTheSessionWithItsGauge) {
  OpenWith(1, std::vector<TestRecord>(12, PatternRecord(3, 3)));
  TfrmContactSheet& sheet = OpenSheet();
  auto* save = sheet.findChild<QPushButton*>("btnSaveSheet");
  auto* gauge = sheet.findChild<QWidget*>("gSaveSheet");
  ASSERT_NE(save, nullptr);
  ASSERT_NE(gauge, nullptr);
  EXPECT_FALSE(gauge->isVisible());
  const int columns = sheet.Layout().Columns;
  ASSERT_GT(columns, 0);
  const int rows = (12 + columns - 1) / columns;
  int points = 0;
  AtSafePoints([&] {
    ++points;
    EXPECT_TRUE(FWindow->Session().IsBusy());
    EXPECT_FALSE(FWindow->Session().Readable());
    EXPECT_TRUE(gauge->isVisible());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(Enabled("btnNext"));
    EXPECT_EQ(FUi.Cursor(), CursorShape::HourGlass);
  });
  const QString path = QString::fromStdString(FDir.File("sheet.png"));
  FUi.Answer("0");
  FUi.Answer("11");
  FUi.FileAnswers.push_back(path);
  save->click();
  AtSafePoints(nullptr);
  EXPECT_EQ(points, rows);
  EXPECT_FALSE(FWindow->Session().IsBusy());
  EXPECT_FALSE(gauge->isVisible());
  EXPECT_TRUE(save->isEnabled());
  EXPECT_TRUE(Enabled("btnNext"));
  EXPECT_EQ(FUi.Cursor(), CursorShape::Default);
  DecodedPicture written;
  ASSERT_TRUE(LoadPngFile(path.toStdString(), written));
  EXPECT_EQ(written.Width, sheet.Layout().Gap + std::min(columns, 12) * sheet.Layout().PitchX());
  EXPECT_TRUE(FUi.Messages.empty());
}

TEST_F(ContactSheetTest, ImportPlacementColourReplaceAndMergeAreFollowed) {
  OpenWith(1, MixedRecords());
  WriteFileBytes(FDir.File("lib.wix"), IndexBytes(1, MixedRecords()));
  TfrmContactSheet& sheet = OpenSheet();
  const CellFit fit = FitToCell(5, 5, 64);
  ASSERT_EQ(PicturePixel(sheet, 3, fit, 0, 0), Colour(2 + 20));

  // Import into image 3: its cell shows the new pixels.
  Control<QCheckBox>("cbSkipEmptySlots")->setChecked(false);
  ClickCell(sheet, 3);
  ASSERT_EQ(Shown(), 3);
  Bitmap8 edited = FWindow->Session().Picture();
  edited.SetPixel(0, 0, 200);
  ASSERT_TRUE(SaveBmpFile(FDir.File("edited.bmp"), edited).IsOk());
  FUi.FileAnswers.push_back(QString::fromStdString(FDir.File("edited.bmp")));
  Click("btnImport");
  ASSERT_EQ(FHeard.Images, (std::vector<std::pair<int, int>>{{3, 3}}));
  EXPECT_EQ(PicturePixel(sheet, 3, fit, 0, 0), Colour(200));

  // A placement edit announces its image.
  FUi.Answer("12");
  Click("sbEditX");
  ASSERT_FALSE(FHeard.Images.empty());
  EXPECT_EQ(FHeard.Images.back(), std::make_pair(3, 3));

  // Colour Replace of images 0 to 3: 200 becomes 9.
  const bool replaced =
      WhileShown<TfrmColourReplace>("mnuColourReplace", [&](TfrmColourReplace& d) {
        d.PanelDragDrop(d.SwapPanel(200), d.SourcePanel(9));
        d.btnChangeClick();
      });
  ASSERT_TRUE(replaced);
  ASSERT_FALSE(FHeard.Images.empty());
  EXPECT_EQ(FHeard.Images.back(), std::make_pair(0, 3));
  EXPECT_EQ(PicturePixel(sheet, 3, fit, 0, 0), Colour(9));
  EXPECT_EQ(Shown(), 3);

  // Merge: the sheet grows by the appended images.
  const std::string other =
      WriteTestLibrary(FDir.File("other.wil"), 1, {PatternRecord(2, 2, 50), PatternRecord(6, 1)});
  const int before = FHeard.Library;
  FUi.FileAnswers.push_back(QString::fromStdString(other));
  FUi.YesNoAnswers.push_back(true);
  FWindow->findChild<QAction*>("mnuMerge")->trigger();
  EXPECT_GT(FHeard.Library, before);
  ASSERT_EQ(sheet.ImageCount(), 6);
  EXPECT_EQ(PicturePixel(sheet, 4, FitToCell(2, 2, 64), 0, 1), Colour(50));
  EXPECT_EQ(sheet.Highlighted(), Shown());
}

TEST_F(ContactSheetTest, OpeningAnotherLibraryAndAFailedOpenAreFollowedABuildChangesNothing) {
  OpenWith(1, MixedRecords());
  TfrmContactSheet& sheet = OpenSheet();
  ASSERT_EQ(sheet.ImageCount(), 4);

  // Build New Library reads the library through the session, which keeps holding it: nothing to
  // start again from, the sheet keeps its images.
  int before = FHeard.Library;
  const bool built = WhileShown<TfrmBuildNewLibrary>("mnuBuildNewLibrary",
                                                     [](TfrmBuildNewLibrary& d) { d.reject(); });
  ASSERT_TRUE(built);
  EXPECT_EQ(FHeard.Library, before);
  EXPECT_EQ(sheet.ImageCount(), 4);
  EXPECT_EQ(PicturePixel(sheet, 3, FitToCell(5, 5, 64), 0, 0), Colour(2 + 20));

  // Another library: other images, the highlight on its first.
  const std::string second = WriteTestLibrary(FDir.File("second.wil"), 2,
                                              {PatternRecord(2, 1, 100), PatternRecord(8, 8, 60)});
  before = FHeard.Library;
  FWindow->OpenLibraryFile(QString::fromStdString(second));
  EXPECT_GT(FHeard.Library, before);
  ASSERT_EQ(sheet.ImageCount(), 2);
  EXPECT_EQ(sheet.Highlighted(), 0);
  EXPECT_EQ(PicturePixel(sheet, 0, FitToCell(2, 1, 64), 1, 0), Colour(101));

  // A file without records fails to open: the library that was open stays, and so do its images.
  WriteFileBytes(FDir.File("empty.wil"), Bytes(1080, 0));
  before = FHeard.Library;
  FWindow->OpenLibraryFile(QString::fromStdString(FDir.File("empty.wil")));
  EXPECT_EQ(FHeard.Library, before);
  EXPECT_TRUE(FWindow->Session().IsOpen());
  EXPECT_EQ(sheet.ImageCount(), 2);

  // The open library cut to its header and opened again: no library, an empty sheet.
  WriteFileBytes(second, Bytes(1084, 0x19));
  FWindow->OpenLibraryFile(QString::fromStdString(second));
  EXPECT_FALSE(FWindow->Session().IsOpen());
  EXPECT_EQ(sheet.ImageCount(), 0);
  EXPECT_EQ(Shot(sheet).pixel(sheet.CellRect(0).center()), Colour(0));
}

TEST_F(ContactSheetTest, ALargeLibraryDecodesOnlyTheCellsInViewWithinTheBudget) {
  std::vector<TestRecord> records(65535, PatternRecord(4, 4, 3));
  OpenWith(1, records);
  TfrmContactSheet& sheet = OpenSheet();
  sheet.Grid()->repaint();
  ASSERT_EQ(sheet.ImageCount(), 65535);
  auto [first, last] = sheet.VisibleImages();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(sheet.RowScrollBar()->value(), 0);  // the highlighted first row whole, from the top
  EXPECT_EQ(sheet.Cache().Count(), static_cast<size_t>(last - first + 1));

  // Scrolling to the end decodes the last screen; what is kept stays within the budget.
  for (int value = 0; value < sheet.RowScrollBar()->maximum(); value += 20000) {
    sheet.RowScrollBar()->setValue(value);
    sheet.Grid()->repaint();
  }
  sheet.RowScrollBar()->setValue(sheet.RowScrollBar()->maximum());
  sheet.Grid()->repaint();
  std::tie(first, last) = sheet.VisibleImages();
  EXPECT_EQ(last, 65534);
  EXPECT_LE(sheet.Cache().Bytes(), sheet.Cache().Budget());
  ClickCell(sheet, 65534);
  EXPECT_EQ(Shown(), 65534);
  EXPECT_EQ(PicturePixel(sheet, 65534, FitToCell(4, 4, 64), 0, 0), Colour(3 + 12));
}

TEST_F(ContactSheetTest, AClickDoesNothingWhileARunWorksOnTheLibrary) {
  std::vector<TestRecord> records(12, PatternRecord(3, 3));
  OpenWith(1, records);
  TfrmContactSheet& sheet = OpenSheet();
  // During Export Range (a safe point every tenth image), a click moves nothing.
  int points = 0;
  AtSafePoints([&] {
    ++points;
    const size_t heard = FHeard.Current.size();
    ClickCell(sheet, 3);
    EXPECT_EQ(FHeard.Current.size(), heard);
    EXPECT_EQ(Shown(), 0);
  });
  FUi.Answer("0");
  FUi.Answer("11");
  FUi.Answer("0");
  FUi.FolderAnswers.push_back(QString::fromStdString(FDir.Path()));
  FWindow->findChild<QAction*>("mnuExportRange")->trigger();
  AtSafePoints(nullptr);
  EXPECT_EQ(points, 2);    // images 0 and 10
  EXPECT_EQ(Shown(), 11);  // the last image exported
  ClickCell(sheet, 3);
  EXPECT_EQ(Shown(), 3);
}

// A click counts only within a cell or its number: the pixel right of a cell is the gap.
TEST_F(ContactSheetTest, AClickInTheGapBesideACellShowsNothing) {
  OpenWith(1, std::vector<TestRecord>(12, PatternRecord(3, 3)));
  TfrmContactSheet& sheet = OpenSheet();
  const QRect cell = sheet.CellRect(3);
  const struct {
    QPoint At;
    int Shown;
  } cases[] = {{{cell.right() + 1, cell.center().y()}, 0},
               {{cell.left() - 1, cell.center().y()}, 0},
               {{cell.right(), cell.center().y()}, 3},
               {{cell.left(), cell.top()}, 3}};
  for (const auto& c : cases) {
    ClickAt(sheet, c.At);
    EXPECT_EQ(Shown(), c.Shown) << c.At.x() << "," << c.At.y();
    ClickCell(sheet, 0);
  }
}

// Changing the cell size keeps the framed image in view; the sheet does not jump to the top.
TEST_F(ContactSheetTest, ChangingTheCellSizeKeepsTheFramedImageInView) {
  OpenWith(1, std::vector<TestRecord>(400, PatternRecord(3, 3)));
  TfrmContactSheet& sheet = OpenSheet();
  Key(sheet, Qt::Key_End);
  ASSERT_EQ(sheet.Highlighted(), 399);
  auto* slider = sheet.findChild<QSlider*>("tbCellSize");
  for (int size : {32, 128, 256, 48}) {
    slider->setValue(size);
    const auto [first, last] = sheet.VisibleImages();
    EXPECT_LE(first, 399) << size;
    EXPECT_GE(last, 399) << size;
    EXPECT_TRUE(sheet.Grid()->rect().intersects(sheet.CellRect(399))) << size;
  }
}

// At its smallest height the sheet still shows a whole row of cells with their numbers.
TEST_F(ContactSheetTest, AtItsMinimumHeightTheImageNumbersShow) {
  OpenWith(1, std::vector<TestRecord>(40, PatternRecord(3, 3)));
  TfrmContactSheet& sheet = OpenSheet();
  for (int size : {32, 64, 256}) {
    sheet.findChild<QSlider*>("tbCellSize")->setValue(size);
    sheet.resize(sheet.width(), 1);
    QApplication::processEvents();
    const QRect firstCell = sheet.CellRect(sheet.VisibleImages().first);
    const int labelBottom = firstCell.bottom() + sheet.Layout().LabelHeight;
    EXPECT_LE(labelBottom, sheet.Grid()->height() - 1) << size;
  }
}

// Save Sheet, written or refused, leaves the window as it was (no wider: its gauge has its room
// from the start), and a refusal says what this window offers to change, not options it lacks.
TEST_F(ContactSheetTest, SaveSheetKeepsTheWindowsSizeAndARefusalNamesWhatTheWindowOffers) {
  OpenWith(1, std::vector<TestRecord>(200, PatternRecord(2, 2)));
  TfrmContactSheet& sheet = OpenSheet();
  sheet.findChild<QSlider*>("tbCellSize")->setValue(256);
  sheet.resize(sheet.minimumSizeHint().width(), 480);  // no room to spare
  QApplication::processEvents();
  const QSize size = sheet.size();
  // 200 cells of 256 pixels in rows of at most 3 stand more than 16,384 pixels high.
  ASSERT_LE(sheet.Layout().Columns, 3);
  auto* save = sheet.findChild<QPushButton*>("btnSaveSheet");
  const QString written = QString::fromStdString(FDir.File("written.png"));
  const QString refused = QString::fromStdString(FDir.File("refused.png"));

  FUi.Answer("0");
  FUi.Answer("3");
  FUi.FileAnswers.push_back(written);
  save->click();
  QApplication::processEvents();
  EXPECT_TRUE(FUi.Messages.empty());
  EXPECT_TRUE(PathExists(written.toStdString()));
  EXPECT_EQ(sheet.size(), size);

  FUi.Answer("0");
  FUi.Answer("199");
  FUi.FileAnswers.push_back(refused);
  save->click();
  QApplication::processEvents();
  EXPECT_FALSE(PathExists(refused.toStdString()));
  EXPECT_EQ(sheet.size(), size);
  ASSERT_EQ(FUi.Messages.size(), 1u);
  const QString text = FUi.Messages[0].Text;
  EXPECT_TRUE(text.startsWith("Cannot create file " + refused + ". The sheet would be "))
      << text.toStdString();
  EXPECT_TRUE(text.contains("shorter range") && text.contains("smaller Cell Size") &&
              text.contains("window wider"))
      << text.toStdString();
  EXPECT_FALSE(text.contains("more columns")) << text.toStdString();
}

// Cells that come into view while a run works on the library (the window made larger meanwhile)
// cannot be read then; they are drawn when it ends, not left empty until a scroll.
TEST_F(ContactSheetTest, CellsThatCameIntoViewDuringARunAreDrawnWhenItEnds) {
  OpenWith(1, std::vector<TestRecord>(300, PatternRecord(3, 3)));
  TfrmContactSheet& sheet = OpenSheet();
  const auto [shownFirst, shownLast] = sheet.VisibleImages();
  ASSERT_EQ(sheet.Cache().Count(), static_cast<size_t>(shownLast - shownFirst + 1));
  int points = 0;
  AtSafePoints([&] {
    if (++points != 1) return;
    sheet.resize(sheet.width() + 200, sheet.height() + 200);
    QApplication::processEvents();
  });
  FUi.Answer("0");
  FUi.Answer("3");
  FUi.FileAnswers.push_back(QString::fromStdString(FDir.File("sheet.png")));
  sheet.findChild<QPushButton*>("btnSaveSheet")->click();
  AtSafePoints(nullptr);
  ASSERT_GT(points, 0);
  QApplication::processEvents();
  const auto [first, last] = sheet.VisibleImages();
  ASSERT_GT(last - first, shownLast - shownFirst);
  EXPECT_EQ(sheet.Cache().Count(), static_cast<size_t>(last - first + 1));
}

// A change of the window's size keeps the framed image in view, as a change of the cell size does.
TEST_F(ContactSheetTest, ResizingTheWindowKeepsTheFramedImageInView) {
  OpenWith(1, std::vector<TestRecord>(400, PatternRecord(3, 3)));
  TfrmContactSheet& sheet = OpenSheet();
  FUi.Answer("250");
  Click("btnJump");
  ASSERT_EQ(sheet.Highlighted(), 250);
  const int narrowest = sheet.minimumSizeHint().width();
  for (const QSize size : {QSize(narrowest, 480), QSize(900, 300), QSize(700, 700),
                           QSize(narrowest, 250), QSize(1000, 480)}) {
    sheet.resize(size);
    QApplication::processEvents();
    const auto [first, last] = sheet.VisibleImages();
    EXPECT_LE(first, 250) << size.width() << " x " << size.height();
    EXPECT_GE(last, 250) << size.width() << " x " << size.height();
  }
}

}  // namespace
}  // namespace vorl::test
