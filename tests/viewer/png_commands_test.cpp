// The window's Export, Export Range and Import with PNG beside BMP, and the mapping of a
// true-colour picture's colours onto the palette: asked, previewed, written only when confirmed.
#include <QAction>
#include <QCheckBox>

#include "platform/bmp_codec.h"
#include "platform/decoded_picture.h"
#include "platform/paths.h"
#include "platform/png_reader.h"
#include "support/test_pictures.h"
#include "viewer/viewer_fixture.h"

namespace vorl::test {
namespace {

class PngCommandsTest : public ViewerTest {
 protected:
  QAction* Menu(const char* name) { return FWindow->findChild<QAction*>(name); }
  // Image 1 of three, shown.
  void OpenAndShowImageOne() {
    OpenWith(2, {PatternRecord(3, 2, 1), PatternRecord(6, 4, 40, -12, 7), PatternRecord(2, 2)});
    Control<QCheckBox>("cbSkipEmptySlots")->setChecked(false);
    FUi.Answer("1");
    Click("btnJump");
    ASSERT_EQ(Shown(), 1);
  }
};

TEST_F(PngCommandsTest, ExportsThePngTypeChosenInTheSaveDialogAndProposesItNextTime) {
  OpenAndShowImageOne();
  Menu("mnuAutoEditExports")->trigger();  // no editor
  FUi.FilterAnswers.push_back("PNG (*.png)");
  FUi.FileAnswers.push_back(QString::fromStdString(FDir.File("000001.png")));
  Click("btnExport");
  EXPECT_EQ(FUi.FileDialogs.back().Filter, "Bitmap (*.bmp);;PNG (*.png)");
  EXPECT_EQ(FUi.FileDialogs.back().SelectedFilter, "Bitmap (*.bmp)");
  DecodedPicture png;
  ASSERT_TRUE(LoadPngFile(FDir.File("000001.png"), png).IsOk());
  ASSERT_TRUE(png.Indexed);
  EXPECT_TRUE(png.Image.SamePixels(FWindow->Session().Picture()));
  EXPECT_EQ(ReadText(FDir.File("Placements/000001.txt")), "-12\r\n7");

  // The type filter decides, not the name: a .png name saved as a Bitmap is a BMP, as always.
  FUi.FilterAnswers.push_back("Bitmap (*.bmp)");
  FUi.FileAnswers.push_back(QString::fromStdString(FDir.File("hero.png")));
  Click("btnExport");
  EXPECT_EQ(FUi.FileDialogs.back().SelectedFilter, "PNG (*.png)");
  DecodedBmp bmp;
  ASSERT_TRUE(LoadBmpFile(FDir.File("hero.png"), bmp).IsOk());
  EXPECT_EQ(bmp.BitsPerPixel, 8);
  EXPECT_TRUE(FUi.Messages.empty());
}

TEST_F(PngCommandsTest, ExportRangeWritesPngsWhenChosenAndKeepsTheChoice) {
  OpenAndShowImageOne();
  for (const char* answer : {"0", "2", "0"}) FUi.Answer(answer);
  FUi.ChoiceAnswers.push_back(1);
  FUi.FolderAnswers.push_back(QString::fromStdString(FDir.File("tree")));
  ASSERT_TRUE(CreateFolder(FDir.File("tree")));
  Menu("mnuExportRange")->trigger();
  ASSERT_EQ(FUi.FolderChoices.size(), 1u);
  EXPECT_EQ(FUi.FolderChoices[0], (QStringList{"Bitmap (.bmp)", "PNG (.png)"}));
  EXPECT_EQ(FUi.ProposedChoices[0], 0);
  for (const char* name : {"000000", "000001", "000002"}) {
    DecodedPicture png;
    EXPECT_TRUE(LoadPngFile(FDir.File(std::string("tree/0/") + name + ".png"), png).IsOk());
    EXPECT_FALSE(PathExists(FDir.File(std::string("tree/0/") + name + ".bmp")));
    EXPECT_TRUE(PathExists(FDir.File(std::string("tree/0/Placements/") + name + ".txt")));
  }
  EXPECT_EQ(FUi.Texts(), QStringList{"Export Complete!"});

  // Kept in the settings: a new window proposes PNG, in the folder picked last.
  FWindow->close();
  FWindow.reset();
  OpenAndShowImageOne();
  for (const char* answer : {"0", "0", "0"}) FUi.Answer(answer);
  Menu("mnuExportRange")->trigger();  // the picker cancelled
  ASSERT_EQ(FUi.ProposedChoices.size(), 2u);
  EXPECT_EQ(FUi.ProposedChoices[1], 1);
  EXPECT_EQ(FUi.FolderStarts, (QStringList{"", QString::fromStdString(FDir.File("tree"))}));
}

// A 24-bit picture of image 1's size: the record's colours, but pixel (0, 0) is a colour the
// palette does not hold.
std::string WriteTrueColourPicture(const TempDir& dir, const Bitmap8& shown) {
  Bytes bytes = Bmp24(shown.Width(), shown.Height());
  const size_t stride = (static_cast<size_t>(shown.Width()) * 3 + 3) & ~size_t{3};
  for (int y = 0; y < shown.Height(); ++y) {
    for (int x = 0; x < shown.Width(); ++x) {
      const Rgb colour = shown.Palette()[shown.Pixel(x, y)];
      uint8_t* at = bytes.data() + 54 + stride * static_cast<size_t>(shown.Height() - 1 - y) +
                    3 * static_cast<size_t>(x);
      at[0] = colour.blue;
      at[1] = colour.green;
      at[2] = colour.red;
    }
  }
  uint8_t* topLeft = bytes.data() + 54 + stride * static_cast<size_t>(shown.Height() - 1);
  topLeft[0] = 3;
  topLeft[1] = 2;
  topLeft[2] = 1;
  const std::string path = dir.File("edited.bmp");
  WriteFileBytes(path, bytes);
  return path;
}

TEST_F(PngCommandsTest, ATrueColourPictureIsMappedOnlyAfterTheQuestionAndThePreview) {
  OpenAndShowImageOne();
  const Bitmap8 before = FWindow->Session().Picture();
  const std::string path = WriteTrueColourPicture(FDir, before);
  const Bytes library = ReadFileBytes(FLibraryPath);

  // No to the question, then Cancel in the preview: nothing is written either time.
  FUi.FileAnswers.push_back(QString::fromStdString(path));
  Click("btnImport");
  EXPECT_EQ(FUi.Beeps, 1);
  EXPECT_EQ(FUi.Texts(), QStringList{"Incorrect Colour Depth!\t\t"});
  ASSERT_EQ(FUi.MapColoursQuestions.size(), 1u);
  EXPECT_TRUE(FUi.Previews.empty());
  FUi.FileAnswers.push_back(QString::fromStdString(path));
  FUi.MapColoursAnswers.push_back({true, false});
  Click("btnImport");
  ASSERT_EQ(FUi.Previews.size(), 1u);
  EXPECT_EQ(ReadFileBytes(FLibraryPath), library);
  EXPECT_TRUE(FWindow->Session().Picture().SamePixels(before));

  // Yes and Import: written, shown, and the preview said how many pixels were not exact.
  FUi.FileAnswers.push_back(QString::fromStdString(path));
  FUi.MapColoursAnswers.push_back({true, false});
  FUi.PreviewAnswers.push_back(true);
  Click("btnImport");
  ASSERT_EQ(FUi.Previews.size(), 2u);
  const MappedPicturePreview& preview = FUi.Previews.back();
  EXPECT_TRUE(preview.Text.startsWith("1 of the 24 pixels were not exact"))
      << preview.Text.toStdString();
  EXPECT_EQ(preview.AcceptCaption, "&Import");
  EXPECT_EQ(preview.Before.size(), QSize(6, 4));
  EXPECT_EQ(preview.After.size(), QSize(6, 4));
  EXPECT_EQ(preview.Before.pixel(0, 0), qRgb(1, 2, 3));
  const Bitmap8& after = FWindow->Session().Picture();
  int changed = 0;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) changed += after.Pixel(x, y) != before.Pixel(x, y) ? 1 : 0;
  }
  EXPECT_EQ(changed, 1);
  EXPECT_NE(after.Pixel(0, 0), before.Pixel(0, 0));
  EXPECT_NE(ReadFileBytes(FLibraryPath), library);
  EXPECT_EQ(FUi.Texts().size(), 3);  // the three depth refusals, nothing else
}

}  // namespace
}  // namespace vorl::test
