// The window's Export, Export to Clipboard, Set Editor, Import and Export Range commands.
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QMenuBar>

#include "exchange/file_naming.h"
#include "platform/bmp_codec.h"
#include "platform/paths.h"
#include "support/test_pictures.h"
#include "ui/bitmap_image.h"
#include "ui/gauge.h"
#include "ui/picture_view.h"
#include "viewer/viewer_fixture.h"

namespace vorl::test {
namespace {

using Kind = ScriptedUiServices::MessageKind;

// Drives the window's import and export commands through a scripted user interface and checks what
// reaches the disk, the labels and the message list. A test queues its answers first, file paths
// in FileAnswers, folders in FolderAnswers and typed text through Answer, and then clicks; a
// picker with no answer queued counts as cancelled. The single-picture tests share the small
// library built by SixRecords, while the range tests build their own. Placement files lie in a
// Placements folder beside the bitmap and carry its name with .txt. Several tests destroy the
// window before they read the library file, so that they see its final state.
class ExchangeCommandsTest : public ViewerTest {
 protected:
  // Shows image `number` with Skip Empty Slots off.
  void ShowImage(int number) {
    // Some tests jump to a 0 x 0 record, which has to be reachable like the others.
    Control<QCheckBox>("cbSkipEmptySlots")->setChecked(false);
    // The number is queued before the click because the click runs the prompt to its end.
    FUi.Answer(QString::number(number));
    Click("btnJump");
    // A failed ASSERT leaves this helper but not the calling test, which then goes on with
    // whatever image is shown.
    ASSERT_EQ(Shown(), number);
  }
  // findChild returns null for a name that no action carries, and the tests dereference the result
  // at once, so a renamed action shows up here as a crash.
  QAction* Menu(const char* name) { return FWindow->findChild<QAction*>(name); }
  std::vector<TestRecord> SixRecords() {
    std::vector<TestRecord> records;
    records.reserve(6);
    for (int i = 0; i < 6; ++i) {
      // Image i is 3 + i pixels wide and 2 high, from 3 x 2 up to 8 x 2, so that taking one image
      // for another shows in the dimensions.
      records.push_back(PatternRecord(static_cast<uint16_t>(3 + i), 2, static_cast<uint8_t>(i)));
    }
    // Image 5 gets a placement with one negative and one positive number, which tests both the
    // sign and the order of X and Y.
    records[5].X = -12;
    records[5].Y = 7;
    return records;
  }
};

TEST_F(ExchangeCommandsTest, ExportWritesBitmapAndPlacementAndStartsTheEditor) {
  OpenWith(1, SixRecords());
  ShowImage(5);
  // The space in the folder name matters: the editor must still receive the path as one argument.
  const std::string folder = FDir.File("my work");
  ASSERT_TRUE(CreateFolder(folder));
  // Answers are taken in the order they were queued: this one goes to the editor picker, the
  // bitmap path below to the save dialog.
  FUi.FileAnswers.push_back("/bin/true");
  Menu("mnuSetEditor")->trigger();
  FUi.FileAnswers.push_back(QString::fromStdString(folder + "/000005.bmp"));
  Click("btnExport");

  EXPECT_EQ(FUi.FileDialogs.back().Title, "Save As");
  // The proposed name is the image number padded to six digits, without an extension.
  EXPECT_EQ(FUi.FileDialogs.back().FileName, "000005");
  DecodedBmp saved;
  ASSERT_TRUE(LoadBmpFile(folder + "/000005.bmp", saved).IsOk());
  EXPECT_EQ(saved.BitsPerPixel, 8);
  EXPECT_TRUE(saved.Image.SamePixels(FWindow->Session().Picture()));
  // These bytes are the text -12, CR LF, 7: X first, then Y, with no line break at the end.
  EXPECT_EQ(ReadFileBytes(folder + "/Placements/000005.txt"),
            (Bytes{0x2D, 0x31, 0x32, 0x0D, 0x0A, 0x37}));
  // Checked with ASSERT because the lines below index the first entry.
  ASSERT_EQ(FUi.StartedPrograms.size(), 1u);
  EXPECT_EQ(FUi.StartedPrograms[0].Program, "/bin/true");
  EXPECT_EQ(FUi.StartedPrograms[0].Arguments,
            QStringList{QString::fromStdString(folder + "/000005.bmp")});
  EXPECT_EQ(FUi.StartedPrograms[0].Folder, QString::fromStdString(folder + "/"));
  EXPECT_TRUE(FUi.Messages.empty());
}

TEST_F(ExchangeCommandsTest, ExportWithoutAutoEditOrCancelledStartsNothing) {
  OpenWith(1, SixRecords());
  // With an editor set, an empty list of started programs cannot be put down to a missing editor
  // path. The auto-edit item starts ticked, so the single trigger below switches it off.
  FUi.FileAnswers.push_back("/bin/true");
  Menu("mnuSetEditor")->trigger();
  Menu("mnuAutoEditExports")->trigger();  // unchecked now
  FUi.FileAnswers.push_back(QString::fromStdString(FDir.File("a.bmp")));
  Menu("mnuExport")->trigger();
  EXPECT_TRUE(PathExists(FDir.File("a.bmp")));
  Click("btnExport");  // cancelled
  EXPECT_TRUE(FUi.StartedPrograms.empty());
  EXPECT_TRUE(FUi.Messages.empty());
}

TEST_F(ExchangeCommandsTest, ExportFailureIsReportedAndTheEditorIsNotStarted) {
  OpenWith(1, SixRecords());
  FUi.FileAnswers.push_back("/bin/true");
  Menu("mnuSetEditor")->trigger();
  // The folder is not created, so the bitmap cannot be written. The editor is set and auto-edit is
  // still ticked: an export that went through would have started it.
  const std::string path = FDir.File("missing folder/a.bmp");
  FUi.FileAnswers.push_back(QString::fromStdString(path));
  Click("btnExport");
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Kind, Kind::Error);
  // The path is compared only as the start of the text, since a reason may follow it.
  EXPECT_TRUE(
      FUi.Messages[0].Text.startsWith(QString::fromStdString("Cannot create file " + path)));
  EXPECT_TRUE(FUi.StartedPrograms.empty());
}

TEST_F(ExchangeCommandsTest, ExportTakesThePictureAsShownWithInvertAndEmptySlots) {
  TestRecord black = PatternRecord(2, 1);
  // With the background inverted, index 0 becomes 255 while 9 stays as it is; one pixel of each
  // kind tells a changed background from a picture inverted throughout.
  black.Pixels = {0, 9};
  OpenWith(1, {black, PatternRecord(0, 0)});
  Control<QCheckBox>("cbInvertBackground")->setChecked(true);
  FUi.FileAnswers.push_back(QString::fromStdString(FDir.File("inv.bmp")));
  Click("btnExport");
  DecodedBmp saved;
  ASSERT_TRUE(LoadBmpFile(FDir.File("inv.bmp"), saved).IsOk());
  EXPECT_EQ(saved.Image.Pixel(0, 0), 255);
  EXPECT_EQ(saved.Image.Pixel(1, 0), 9);
  ShowImage(1);
  // A 0 x 0 image is exported too: the bitmap file is created with no bytes in it, and the
  // placement file holds 0, CR LF, 0.
  FUi.FileAnswers.push_back(QString::fromStdString(FDir.File("empty.bmp")));
  Click("btnExport");
  EXPECT_TRUE(PathExists(FDir.File("empty.bmp")));
  EXPECT_TRUE(ReadFileBytes(FDir.File("empty.bmp")).empty());
  EXPECT_EQ(ReadFileBytes(FDir.File("Placements/empty.txt")), (Bytes{'0', 0x0D, 0x0A, '0'}));
}

TEST_F(ExchangeCommandsTest, ClipboardGetsTheIndexedPicture) {
  OpenWith(2, SixRecords());
  Menu("mnuExportToClipBoard")->trigger();
  // pixelIndex and color below need an indexed image, so a wrong format ends the test here.
  ASSERT_EQ(FUi.Clipboard.format(), QImage::Format_Indexed8);
  EXPECT_EQ(FUi.Clipboard.size(), QSize(3, 2));
  EXPECT_EQ(FUi.Clipboard.pixelIndex(0, 1), FWindow->Session().Picture().Pixel(0, 1));
  // Entry 4 is dark blue, which shows that the palette travels with the indexes and that red and
  // blue have not changed places.
  EXPECT_EQ(FUi.Clipboard.color(4), qRgb(0, 0, 0x80));
}

TEST_F(ExchangeCommandsTest, SetEditorKeepsThePathUnlessAProgramIsChosen) {
  OpenWith(1, SixRecords());
  FUi.FileAnswers.push_back("/bin/true");
  Menu("mnuSetEditor")->trigger();
  EXPECT_EQ(FUi.FileDialogs.back().Title, "Select Image Editor");
  Menu("mnuSetEditor")->trigger();  // cancelled
  EXPECT_EQ(FWindow->EditorPath(), "/bin/true");
  // An existing file that is not a program is turned down with a message, whereas the cancelled
  // picker above changes nothing and needs none.
  const std::string notAProgram = FDir.File("notes.txt");
  WriteFileBytes(notAProgram, {'x'});
  FUi.FileAnswers.push_back(QString::fromStdString(notAProgram));
  Menu("mnuSetEditor")->trigger();
  EXPECT_EQ(FWindow->EditorPath(), "/bin/true");
  EXPECT_EQ(FUi.Messages.back().Kind, Kind::Information);
}

TEST_F(ExchangeCommandsTest, ImportWritesPixelsAndPlacementIntoTheRecord) {
  OpenWith(2, SixRecords());
  ShowImage(2);
  // Edit the shown picture as an editor would, and give it a placement file.
  Bitmap8 edited = FWindow->Session().Picture();
  // One changed pixel in the top left corner is enough to follow the import through the shown
  // picture into the stored record.
  edited.SetPixel(0, 0, 200);
  ASSERT_TRUE(CreateFolder(FDir.File("Placements")));
  ASSERT_TRUE(SaveBmpFile(FDir.File("000002.bmp"), edited).IsOk());
  // This is the form Export writes: X, CR LF, Y, and nothing after Y.
  WriteFileBytes(FDir.File("Placements/000002.txt"), {'3', 0x0D, 0x0A, '-', '4'});
  FUi.FileAnswers.push_back(QString::fromStdString(FDir.File("000002.bmp")));
  Click("btnImport");

  EXPECT_TRUE(FUi.Messages.empty());
  EXPECT_EQ(FUi.FileDialogs.back().Title, "Import Bitmap");
  EXPECT_EQ(Text("lbl1"), "Placement X : 3");
  EXPECT_EQ(Text("lbl2"), "Placement Y : -4");
  EXPECT_EQ(FWindow->Session().Picture().Pixel(0, 0), 200);
  // The record now holds the new top-left pixel (top row = last stored row) and placement.
  FWindow.reset();
  const Bytes file = ReadFileBytes(FLibraryPath);
  // The import keeps the record's size, so offsets worked out from the untouched records still fit
  // the changed file.
  const int64_t record = RecordOffsets(2, SixRecords())[2];
  EXPECT_EQ(file[record + 4], 3);
  // Y is -4, whose low byte is 256 - 4 = 252, or 0xFC.
  EXPECT_EQ(file[record + 6], 0xFC);
  EXPECT_EQ(file[record + 12 + 5], 200);  // 5 × 2 record: top row starts at pixel 5
}

TEST_F(ExchangeCommandsTest, ImportRefusesAWrongSizeWithABeepAndLeavesEverything) {
  OpenWith(1, SixRecords());
  const Bytes before = ReadFileBytes(FLibraryPath);
  // The shown image 0 is 3 x 2, so this bitmap differs in width alone.
  Bitmap8 wrong(4, 2);
  ASSERT_TRUE(SaveBmpFile(FDir.File("wrong.bmp"), wrong).IsOk());
  // A bitmap of 8192 x 8192 whose pixels could not be decoded: refused by its header's size.
  WriteFileBytes(FDir.File("huge.bmp"), Rle8BmpCutShort(8192, 8192));
  // File answers and typed answers are separate queues, so the edit below does not use up either
  // of these paths.
  FUi.FileAnswers.push_back(QString::fromStdString(FDir.File("wrong.bmp")));
  FUi.FileAnswers.push_back(QString::fromStdString(FDir.File("huge.bmp")));
  FUi.Answer("99");
  Click("sbEditX");  // the label shows 99 now; a refusal must not touch it
  const QString label = Text("lbl1");
  Click("btnImport");
  Click("btnImport");
  EXPECT_EQ(FUi.Beeps, 2);
  ASSERT_EQ(FUi.Messages.size(), 2u);
  EXPECT_EQ(FUi.Messages[0].Kind, Kind::Information);
  // The message names both sizes, the file's first and the record's second.
  EXPECT_EQ(FUi.Messages[0].Text,
            "Incorrect Image Size!\t\t\r\rImport:    4 x 2\rExpected:  3 x 2");
  EXPECT_EQ(FUi.Messages[1].Kind, Kind::Information);
  EXPECT_EQ(FUi.Messages[1].Text,
            "Incorrect Image Size!\t\t\r\rImport:    8192 x 8192\rExpected:  3 x 2");
  EXPECT_EQ(Text("lbl1"), label);
  // The library stream still works: a placement edit reaches the file.
  FUi.Answer("5");
  Click("sbEditX");
  FWindow.reset();
  Bytes after = ReadFileBytes(FLibraryPath);
  // In a type 1 library the header takes 1080 bytes, so image 0 starts there and its X follows 4
  // bytes in. The 5 replaces the 99 stored earlier.
  EXPECT_EQ(after[1080 + 4], 5);
}

TEST_F(ExchangeCommandsTest, ImportWithAnInvalidPlacementKeepsIndexLabelAndRecordInStep) {
  OpenWith(1, SixRecords());
  ShowImage(5);
  ASSERT_TRUE(SaveBmpFile(FDir.File("000005.bmp"), FWindow->Session().Picture()).IsOk());
  ASSERT_TRUE(CreateFolder(FDir.File("Placements")));
  // The CR LF after the second number is what makes this placement invalid. Neither 7 nor 4 is
  // taken over: the labels keep -12 and 7, and the bitmap is imported without a message.
  WriteFileBytes(FDir.File("Placements/000005.txt"), {'7', 0x0D, 0x0A, '4', 0x0D, 0x0A});
  FUi.FileAnswers.push_back(QString::fromStdString(FDir.File("000005.bmp")));
  Click("btnImport");
  EXPECT_TRUE(FUi.Messages.empty());
  EXPECT_EQ(Text("lbl1"), "Placement X : -12");
  EXPECT_EQ(Text("lbl2"), "Placement Y : 7");
  // A later Export writes what the record holds.
  FUi.FileAnswers.push_back(QString::fromStdString(FDir.File("again.bmp")));
  // Exporting again shows that the placement in use is still the record's, not just the text of
  // the labels.
  Click("btnExport");
  EXPECT_EQ(ReadFileBytes(FDir.File("Placements/again.txt")),
            (Bytes{'-', '1', '2', 0x0D, 0x0A, '7'}));
}

TEST_F(ExchangeCommandsTest, ImportedPlacementMovesThePicture) {
  OpenWith(1, SixRecords());
  ShowImage(5);
  Control<QCheckBox>("cbApplyPlacements")->setChecked(true);
  // With placements applied the picture sits at 150 plus the placement, here (138, 157). After the
  // import of 20 and -5 it must move to (170, 145) without a further click.
  EXPECT_EQ(FWindow->findChild<PictureView*>("imgItem")->pos(), QPoint(150 - 12, 150 + 7));
  ASSERT_TRUE(SaveBmpFile(FDir.File("000005.bmp"), FWindow->Session().Picture()).IsOk());
  ASSERT_TRUE(CreateFolder(FDir.File("Placements")));
  WriteFileBytes(FDir.File("Placements/000005.txt"), {'2', '0', 0x0D, 0x0A, '-', '5'});
  FUi.FileAnswers.push_back(QString::fromStdString(FDir.File("000005.bmp")));
  Click("btnImport");
  EXPECT_EQ(Text("lbl1"), "Placement X : 20");
  EXPECT_EQ(FWindow->findChild<PictureView*>("imgItem")->pos(), QPoint(150 + 20, 150 - 5));
}

TEST_F(ExchangeCommandsTest, AnEmptyFileIsRefusedByDepthEvenForAnEmptyRecord) {
  std::vector<TestRecord> records = SixRecords();
  // This record is 0 x 0 with placement 4, 4. An empty file is also what Export writes for such an
  // image, so its size alone would not set it apart, and the colour depth is what refuses it.
  records[3] = PatternRecord(0, 0, 0, 4, 4);
  OpenWith(1, records);
  ShowImage(3);
  const Bytes before = ReadFileBytes(FLibraryPath);
  WriteFileBytes(FDir.File("empty.bmp"), {});
  ASSERT_TRUE(CreateFolder(FDir.File("Placements")));
  // A well-formed placement beside a refused bitmap must be ignored: the label keeps 4 and the
  // library file stays the same byte for byte.
  WriteFileBytes(FDir.File("Placements/empty.txt"), {'9', 0x0D, 0x0A, '9'});
  FUi.FileAnswers.push_back(QString::fromStdString(FDir.File("empty.bmp")));
  Click("btnImport");
  EXPECT_EQ(FUi.Beeps, 1);
  EXPECT_EQ(FUi.Texts(), QStringList{"Incorrect Colour Depth!\t\t"});
  EXPECT_EQ(Text("lbl1"), "Placement X : 4");
  FWindow.reset();
  EXPECT_EQ(ReadFileBytes(FLibraryPath), before);
}

TEST_F(ExchangeCommandsTest, ImportOfAFileThatIsNotABitmapNamesIt) {
  OpenWith(1, SixRecords());
  const std::string junk = FDir.File("notes.bmp");
  // The file begins with the BMP signature but ends long before a full header, so the signature
  // alone must not let it through.
  WriteFileBytes(junk, {'B', 'M', 1, 2});
  FUi.FileAnswers.push_back(QString::fromStdString(junk));
  Click("btnImport");
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Kind, Kind::Error);
  EXPECT_EQ(FUi.Messages[0].Text, QString::fromStdString("Bitmap image is not valid: " + junk));
}

TEST_F(ExchangeCommandsTest, CancelledImportRewritesThePlacementLabelsOnly) {
  OpenWith(1, SixRecords());
  ShowImage(5);
  const Bytes before = ReadFileBytes(FLibraryPath);
  // No file answer is queued, so the picker is cancelled. The labels are then expected to hold the
  // record's own placement.
  Click("btnImport");
  EXPECT_EQ(Text("lbl1"), "Placement X : -12");
  EXPECT_TRUE(FUi.Messages.empty());
  EXPECT_EQ(ReadFileBytes(FLibraryPath), before);
}

class ExportRangeCommandTest : public ExchangeCommandsTest {
 protected:
  // The command asks for these three numbers one after another, so they are queued in that order.
  // The folder is answered through FolderAnswers.
  void AskRange(const char* first, const char* last, const char* offset) {
    FUi.Answer(first);
    FUi.Answer(last);
    FUi.Answer(offset);
  }
};

TEST_F(ExportRangeCommandTest, WritesTheTreeRestoresTheWindowAndShowsTheLastImage) {
  std::vector<TestRecord> records;
  records.reserve(14);
  for (int i = 0; i < 14; ++i) records.push_back(PatternRecord(4, 4, static_cast<uint8_t>(i)));
  OpenWith(1, records);
  // Image 0 has nothing before it. This makes the later check on btnPrev mean something: the
  // button has to follow the image now shown, not return to its state before the export.
  ASSERT_FALSE(Enabled("btnPrev"));
  bool busySeen = false;
  // The callback runs while the export is under way. Safe points come at image numbers divisible
  // by ten, so the range 10 to 12 has one, after image 10.
  AtSafePoints([&] {
    busySeen = !FWindow->centralWidget()->isEnabled() &&
               Control<Gauge>("gExportRange")->isVisible() && !FWindow->menuBar()->isEnabled() &&
               !FWindow->findChild<PictureView*>("imgItem")->isVisible();
  });
  AskRange("10", "12", "0");
  FUi.FolderAnswers.push_back(QString::fromStdString(FDir.Path()));
  FWindow->findChild<QAction*>("mnuExportRange")->trigger();

  for (const char* name : {"000010", "000011", "000012"}) {
    EXPECT_TRUE(PathExists(FDir.File(std::string("0/") + name + ".bmp"))) << name;
    EXPECT_TRUE(PathExists(FDir.File(std::string("0/Placements/") + name + ".txt"))) << name;
  }
  EXPECT_EQ(FUi.FolderTitles, QStringList{"Please specify a directory"});
  EXPECT_EQ(FUi.Beeps, 1);
  EXPECT_EQ(FUi.Texts(), QStringList{"Export Complete!"});
  EXPECT_TRUE(busySeen);
  EXPECT_FALSE(Control<Gauge>("gExportRange")->isVisible());
  EXPECT_TRUE(FWindow->menuBar()->actions()[0]->isEnabled());
  EXPECT_EQ(Shown(), 12);
  // The second number is the last index, not the count: 14 images end at 13.
  EXPECT_EQ(Text("lblImageNumber"), "Image : 12 of 13");
  EXPECT_TRUE(Enabled("btnPrev"));
  EXPECT_EQ(FUi.Cursor(), CursorShape::Default);
}

TEST_F(ExportRangeCommandTest, LabelsFollowTheImagesAsTheyAreWritten) {
  std::vector<TestRecord> records;
  records.reserve(26);
  // Image i is i + 1 pixels wide, so the label for image 10 must say 11 x 2 and the one for image
  // 20 must say 21 x 2.
  for (int i = 0; i < 26; ++i) records.push_back(PatternRecord(static_cast<uint16_t>(i + 1), 2));
  OpenWith(1, records);
  QStringList seen;  // what the labels say at each safe point of the export (every tenth image)
  AtSafePoints([&] { seen << Text("lblImageNumber") + " / " + Text("lblDimensions"); });
  AskRange("5", "25", "0");
  FUi.FolderAnswers.push_back(QString::fromStdString(FDir.Path()));
  FWindow->findChild<QAction*>("mnuExportRange")->trigger();
  EXPECT_EQ(seen, (QStringList{"Image : 10 of 25 / Dimensions : 11 x 2",
                               "Image : 20 of 25 / Dimensions : 21 x 2"}));
  EXPECT_EQ(Text("lblImageNumber"), "Image : 25 of 25");
}

// While the export works, what the window shows is one image's, whole: the picture, its
// dimensions, its number and its placement all belong to the same image (one the export wrote).
TEST_F(ExportRangeCommandTest, WhileItWorksTheWindowShowsOneImageWhole) {
  std::vector<TestRecord> records;
  records.reserve(26);
  for (int i = 0; i < 26; ++i) {
    // Size and placement all depend on i, so a value left over from another image is noticed.
    // Image 10 is 11 x 3 at (-10, 20), image 20 is 21 x 4 at (-20, 40).
    records.push_back(PatternRecord(static_cast<uint16_t>(i + 1), static_cast<uint16_t>(2 + i % 3),
                                    static_cast<uint8_t>(i), static_cast<int16_t>(-i),
                                    static_cast<int16_t>(2 * i)));
  }
  OpenWith(1, records);
  Control<QCheckBox>("cbApplyPlacements")->setChecked(true);
  QStringList seen;
  AtSafePoints([&] {
    const QString number = Text("lblImageNumber");
    seen << number;
    // Split at spaces, "Image : 10 of 25" has "10" as its part 2, counted from 0.
    const int image = number.section(' ', 2, 2).toInt();
    // Guards the index into records below. A failure leaves the callback, not the test.
    ASSERT_TRUE(image >= 5 && image <= 25) << number.toStdString();
    const TestRecord& record = records[static_cast<size_t>(image)];
    EXPECT_EQ(Text("lblDimensions"),
              QString("Dimensions : %1 x %2").arg(record.Width).arg(record.Height));
    EXPECT_EQ(Text("lbl1"), QString("Placement X : %1").arg(record.X));
    EXPECT_EQ(Text("lbl2"), QString("Placement Y : %1").arg(record.Y));
    // The picture is hidden while the export works: nothing of another image shows beside them.
    EXPECT_FALSE(FWindow->findChild<PictureView*>("imgItem")->isVisible());
  });
  AskRange("5", "25", "0");
  FUi.FolderAnswers.push_back(QString::fromStdString(FDir.Path()));
  FWindow->findChild<QAction*>("mnuExportRange")->trigger();
  // The callback refers to locals of this test, so it is taken off before they go out of scope.
  AtSafePoints(nullptr);
  // The checks inside the callback count for nothing if it never runs; this list proves that it
  // ran for both images.
  EXPECT_EQ(seen, (QStringList{"Image : 10 of 25", "Image : 20 of 25"}));
}

TEST_F(ExportRangeCommandTest, KeepsAControlThatWasDisabledDisabled) {
  OpenWith(1, {PatternRecord(2, 2), PatternRecord(2, 2)});
  // The range is image 0 alone, so the window ends on the first image, where btnPrev has to stay
  // off while btnNext comes back.
  AskRange("0", "0", "0");
  FUi.FolderAnswers.push_back(QString::fromStdString(FDir.Path()));
  FWindow->findChild<QAction*>("mnuExportRange")->trigger();
  EXPECT_FALSE(Enabled("btnPrev"));
  EXPECT_TRUE(Enabled("btnNext"));
  EXPECT_TRUE(PathExists(FDir.File("0/000000.bmp")));
}

TEST_F(ExportRangeCommandTest, ACancelledFolderPickerEndsTheCommandWithNothingCreated) {
  OpenWith(1, {PatternRecord(2, 2), PatternRecord(2, 2)});
  AskRange("0", "1", "0");
  FWindow->findChild<QAction*>("mnuExportRange")->trigger();
  EXPECT_EQ(FUi.FolderTitles.size(), 1);
  EXPECT_TRUE(FUi.Messages.empty());
  EXPECT_EQ(FUi.Beeps, 0);
  // This is where an image would land if the cancelled answer were taken as an empty folder name.
  EXPECT_FALSE(PathExists("/0/000000.bmp"));
}

TEST_F(ExportRangeCommandTest, InvalidOrOutOfRangeNumbersEndSilentlyBeforeThePicker) {
  OpenWith(1, {PatternRecord(2, 2), PatternRecord(2, 2)});
  // The library holds images 0 and 1, so the pairs try a number below the range, one above it, one
  // that is not a number and an empty answer.
  for (const auto& [first, last] : std::vector<std::pair<const char*, const char*>>{
           {"-1", "1"}, {"0", "2"}, {"a", "1"}, {"", "1"}}) {
    AskRange(first, last, "0");
    FWindow->findChild<QAction*>("mnuExportRange")->trigger();
  }
  EXPECT_TRUE(FUi.FolderTitles.isEmpty());
  EXPECT_TRUE(FUi.Messages.empty());
}

TEST_F(ExportRangeCommandTest, AFailureIsReportedInsteadOfCompletion) {
  OpenWith(1, {PatternRecord(2, 2), PatternRecord(2, 2), PatternRecord(2, 2)});
  ASSERT_TRUE(CreateFolder(FDir.File("0")));
  WriteFileBytes(FDir.File("0/Placements"), {'x'});  // a file where the folder should be
  AskRange("0", "2", "0");
  FUi.FolderAnswers.push_back(QString::fromStdString(FDir.Path()));
  FWindow->findChild<QAction*>("mnuExportRange")->trigger();
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Kind, Kind::Error);
  EXPECT_TRUE(FUi.Messages[0].Text.contains("Placements"));
  // The failure comes before an image is complete, so the count is 0 out of the three asked for.
  EXPECT_TRUE(FUi.Messages[0].Text.contains("0 of 3 images"));
  EXPECT_TRUE(Enabled("btnNext"));
}

TEST_F(ExportRangeCommandTest, ClosingTheWindowStopsAfterTheCurrentImageAndSaysHowFarItGot) {
  std::vector<TestRecord> records(25, PatternRecord(3, 3));
  OpenWith(1, records);
  bool stayed = false;
  int pumps = 0;
  AtSafePoints([&] {
    // Safe points follow images 0, 10 and 20, so the second call comes after image 10. Later calls
    // return at once and do not close the window again.
    if (++pumps != 2) return;
    FWindow->close();  // after image 10: the window stays until the export has stopped
    stayed = FWindow->isVisible();
  });
  AskRange("0", "24", "0");
  FUi.FolderAnswers.push_back(QString::fromStdString(FDir.Path()));
  FWindow->findChild<QAction*>("mnuExportRange")->trigger();
  AtSafePoints(nullptr);

  EXPECT_TRUE(stayed);
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Kind, Kind::Information);
  EXPECT_EQ(FUi.Messages[0].Text,
            QString("The export was stopped because the window was closed.\n\n11 of 25 images "
                    "were written to %1.")
                .arg(QString::fromStdString(FDir.Path())));
  // Image 10 is finished, placement included, and image 11 is not begun. Images 0 to 10 make the
  // 11 in the message.
  EXPECT_TRUE(PathExists(FDir.File("0/Placements/000010.txt")));
  EXPECT_FALSE(PathExists(FDir.File("0/000011.bmp")));
  // Then the window closes and lets the library go.
  QApplication::processEvents();
  EXPECT_FALSE(FWindow->isVisible());
  FileStream probe;
  FWindow.reset();
  // An open library is held exclusively, so this open can succeed only once the window has
  // released it.
  EXPECT_TRUE(probe.Open(FLibraryPath, FileMode::ReadWrite).IsOk());
}

TEST_F(ExportRangeCommandTest, AReadOnlyFolderIsReportedAsAccessDenied) {
  OpenWith(1, {PatternRecord(2, 2), PatternRecord(2, 2)});
  // The folder exists but loses its write permission, so creating the subfolder in it fails. Root
  // is not bound by that permission, so the test needs an ordinary user.
  const std::string folder = FDir.File("read-only");
  ASSERT_TRUE(CreateFolder(folder));
  ::chmod(folder.c_str(), 0555);
  AskRange("0", "1", "0");
  FUi.FolderAnswers.push_back(QString::fromStdString(folder));
  FWindow->findChild<QAction*>("mnuExportRange")->trigger();
  ::chmod(folder.c_str(), 0755);
  // The permission is given back before this first ASSERT, so a failure here does not leave a
  // folder that cannot be emptied.
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Kind, Kind::Error);
  EXPECT_TRUE(FUi.Messages[0].Text.startsWith(
      QString::fromStdString("Cannot create folder " + folder + "/0. Access is denied")))
      << FUi.Messages[0].Text.toStdString();
  EXPECT_TRUE(FUi.Messages[0].Text.contains("0 of 2 images"));
  EXPECT_FALSE(PathExists(folder + "/0"));
}

}  // namespace
}  // namespace vorl::test
