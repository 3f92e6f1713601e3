// The Colour Replace dialog: panels, drops, the mapping list, preview, reset and Change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>

#include "colour/colour_panel.h"
#include "colour/ufrmColourReplace.h"
#include "library/palette.h"
#include "platform/file_stream.h"
#include "session/library_session.h"
#include "support/temp_dir.h"
#include "support/test_library.h"
#include "ui/scripted_ui_services.h"

namespace vorl::test {
namespace {

// Sets up a dialog on scripted UI services with a preview source of three pixels, 4, 249 and 7, so
// that a test can read a mapping's effect straight from the preview's indices.
class ColourReplaceDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The preview file goes to the cache folder, never the current one: both are the test's own.
    ::setenv("XDG_CACHE_HOME", FCache.Path().c_str(), 1);
    // The folder is remembered before it is changed, and both folders are in place before the
    // dialog exists. The palette and the preview source must be filled before FormShow, which
    // works from them.
    FOldFolder = std::filesystem::current_path();
    std::filesystem::current_path(FDir.Path());
    FDialog = std::make_unique<TfrmColourReplace>(FSession, FUi);
    FDialog->FPalette = CapturePalette(BuiltInPalette());
    FDialog->imgPreviewSource.SetSize(3, 1);
    FDialog->imgPreviewSource.SetPalette(BuiltInPalette());
    const uint8_t pixels[] = {4, 249, 7};
    for (int x = 0; x < 3; ++x) FDialog->imgPreviewSource.SetPixel(x, 0, pixels[x]);
    FDialog->FormShow();
  }
  void TearDown() override {
    // The dialog goes while its folders are still in place. The process then leaves FDir before
    // that member is destroyed, which happens only after TearDown.
    FDialog.reset();
    std::filesystem::current_path(FOldFolder);
  }
  // A drop as the swap panel hands it over (ColourPanelTest shows the events reaching it).
  void Drop(int entry, int slot) {
    ColourPanel* target = FDialog->SwapPanel(slot);
    // A fatal assertion leaves only this helper; the calling test carries on and fails on its own
    // checks.
    ASSERT_TRUE(target->OnDragDrop);
    target->OnDragDrop(target, FDialog->SourcePanel(entry));
  }
  // Returns palette indices, not colours. Row 0 is enough because the source picture is one pixel
  // high.
  std::vector<int> Preview() const {
    std::vector<int> out;
    const Bitmap8& p = FDialog->PreviewPicture();
    out.reserve(static_cast<size_t>(p.Width()));
    for (int x = 0; x < p.Width(); ++x) out.push_back(p.Pixel(x, 0));
    return out;
  }

  TempDir FDir;
  TempDir FCache;
  std::filesystem::path FOldFolder;
  ScriptedUiServices FUi;
  // Shared with the dialog, so a library a test opens here is the one the dialog's Change button
  // rewrites.
  std::shared_ptr<LibrarySession> FSession = std::make_shared<LibrarySession>();
  std::unique_ptr<TfrmColourReplace> FDialog;
};

// Qt's drag and drop events reaching a panel: a drag of a panel is offered to the panel's owner,
// a drag of anything else is ignored, and a drop is handed over with the panel it landed on.
TEST(ColourPanelTest, DragAndDropEventsReachTheOwnersCallbacks) {
  ColourPanel panel(nullptr, "Swap4", Qt::red, "$0000FF");
  panel.setAcceptDrops(true);  // as the dialog sets it on its swap panels
  std::vector<ColourPanel*> offered;
  std::vector<ColourPanel*> dropped;
  // Returning true is the owner's consent, and the panel accepts the drag event on it. The source
  // argument is not checked, as these events are built by hand with no drag running.
  panel.OnDragOver = [&offered](ColourPanel* target, QObject*) {
    offered.push_back(target);
    return true;
  };
  panel.OnDragDrop = [&dropped](ColourPanel* target, QObject*) { dropped.push_back(target); };
  QMimeData panelData;
  panelData.setData("application/x-vorl-colour-panel", "Source7");
  QMimeData textData;
  // The same text as in the panel's data, so the MIME format alone makes the difference between
  // the two drags.
  textData.setText("Source7");
  const QPointF at(5, 5);

  QDragEnterEvent other(at.toPoint(), Qt::CopyAction, &textData, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers the event before it returns, so its accepted state can be read on the next
  // line.
  QApplication::sendEvent(&panel, &other);
  EXPECT_FALSE(other.isAccepted());
  EXPECT_TRUE(offered.empty());

  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &panelData, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&panel, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(offered, std::vector<ColourPanel*>{&panel});

  QDropEvent drop(at, Qt::CopyAction, &panelData, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&panel, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(dropped, std::vector<ColourPanel*>{&panel});
}

// Each column holds 128 panels at a pitch of 22 pixels: 20 for the panel and 2 for the gap. Panel
// 255 is thus row 127 of the second column, at x = 2 + 22 = 24. The map panels are only 10 pixels
// wide and high but keep the same pitch, so their rows line up with the others.
TEST_F(ColourReplaceDialogTest, PanelsStandInTwoColumnsPerPalette) {
  EXPECT_EQ(FDialog->SourcePanel(0)->geometry(), QRect(2, 2, 20, 20));
  EXPECT_EQ(FDialog->SourcePanel(1)->geometry(), QRect(2, 24, 20, 20));
  EXPECT_EQ(FDialog->SourcePanel(128)->geometry(), QRect(24, 2, 20, 20));
  EXPECT_EQ(FDialog->SwapPanel(255)->geometry(), QRect(24, 2 + 22 * 127, 20, 20));
  EXPECT_EQ(FDialog->MapPanel(5)->geometry(), QRect(2, 2 + 22 * 5, 10, 10));
  EXPECT_EQ(FDialog->SourcePanel(4)->Hint(), "$800000");
  EXPECT_EQ(FDialog->SourcePanel(249)->Colour(), QColor(255, 0, 0));
  EXPECT_EQ(FDialog->SourcePanel(4)->objectName(), "Source4");
  EXPECT_FALSE(FDialog->MapPanel(4)->acceptDrops());
  EXPECT_TRUE(FDialog->SwapPanel(4)->acceptDrops());
}

TEST_F(ColourReplaceDialogTest, ADropAddsALineRecoloursTheSlotAndRefreshesThePreview) {
  Drop(249, 4);
  EXPECT_EQ(FDialog->MappingLines(), QStringList{"$800000 [4] --> $0000FF [249]"});
  EXPECT_EQ(FDialog->SwapPanel(4)->Colour(), QColor(255, 0, 0));
  // The map panel keeps the slot's original colour; only the swap panel shows the replacement.
  EXPECT_EQ(FDialog->MapPanel(4)->Colour(), QColor(0, 0, 128));
  EXPECT_EQ(Preview(), (std::vector<int>{249, 249, 7}));
  EXPECT_EQ(PreviewFilePath(), FCache.File("vorl-image-viewer/preview.bmp"));
  EXPECT_TRUE(std::filesystem::exists(PreviewFilePath()));
  EXPECT_FALSE(std::filesystem::exists(FDir.File("preview.bmp")));  // not the current folder
}

TEST_F(ColourReplaceDialogTest, ASecondDropOnTheSameSlotReplacesItsLineInPlace) {
  Drop(249, 4);
  Drop(1, 10);
  Drop(7, 4);
  ASSERT_EQ(FDialog->MappingLines().size(), 2);
  EXPECT_EQ(FDialog->MappingLines()[0], "$800000 [4] --> $C0C0C0 [7]");
  EXPECT_TRUE(FDialog->MappingLines()[1].startsWith("$73737B [10] --> "));
}

TEST_F(ColourReplaceDialogTest, MappingsDoNotChain) {
  Drop(249, 4);
  Drop(7, 249);
  // The first pixel stops at 249, although 249 itself now maps to 7.
  EXPECT_EQ(Preview(), (std::vector<int>{249, 7, 7}));
}

TEST_F(ColourReplaceDialogTest, SwapPanelsAreNotAcceptedOnSwapPanels) {
  EXPECT_FALSE(FDialog->PanelDragOver(FDialog->SwapPanel(4), FDialog->SwapPanel(9)));
  EXPECT_TRUE(FDialog->PanelDragOver(FDialog->SwapPanel(4), FDialog->SourcePanel(9)));
  // The drop handler is called directly, without the drag-over check before it, so it has to
  // refuse a swap panel by itself.
  FDialog->PanelDragDrop(FDialog->SwapPanel(4), FDialog->SwapPanel(9));
  EXPECT_TRUE(FDialog->MappingLines().isEmpty());
}

TEST_F(ColourReplaceDialogTest, ResetClearsTheListAndRestoresTheSlots) {
  // With no lines in the list the preview is the source picture unchanged, which is also the state
  // a reset has to return to.
  FDialog->btnPreviewClick();
  EXPECT_EQ(Preview(), (std::vector<int>{4, 249, 7}));
  Drop(249, 4);
  Drop(0, 7);
  FDialog->sbResetClick();
  EXPECT_TRUE(FDialog->MappingLines().isEmpty());
  // The map panels serve as the reference, since a drop does not recolour them.
  EXPECT_EQ(FDialog->SwapPanel(4)->Colour(), FDialog->MapPanel(4)->Colour());
  EXPECT_EQ(FDialog->SwapPanel(7)->Colour(), FDialog->MapPanel(7)->Colour());
  EXPECT_EQ(Preview(), (std::vector<int>{4, 249, 7}));
}

struct RangeCase {
  const char* Start;
  const char* End;
  const char* Message;
};

// The base fixture is already a ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ChangeRangeTest : public ColourReplaceDialogTest,
                        public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ChangeRangeTest, RefusesABadRangeAndStaysOpen) {
  // Images 0 to 5 exist, so an end of 6 is one past the last.
  FDialog->SetLastImage(5);
  FDialog->findChild<QLineEdit*>("edtStartImage")->setText(GetParam().Start);
  FDialog->findChild<QLineEdit*>("edtEndImage")->setText(GetParam().End);
  // Shown first, because isVisible would be false for a dialog never shown and could not tell
  // staying open from closing.
  FDialog->show();
  FDialog->btnChangeClick();
  // Exactly one message: the first failed check ends the attempt, and the button stays enabled for
  // another try.
  EXPECT_EQ(FUi.Texts(), QStringList{GetParam().Message});
  EXPECT_TRUE(FDialog->isVisible());
  EXPECT_TRUE(FDialog->findChild<QPushButton*>("btnChange")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangeRangeTest,
                         ::testing::Values(RangeCase{"0", "6", "Range must be valid!"},
                                           RangeCase{"-1", "3", "Range must be valid!"},
                                           RangeCase{"a", "3", "Range must be numeric!"},
                                           RangeCase{"0", "", "Range must be numeric!"}));

TEST_F(ColourReplaceDialogTest, ChangeRewritesTheRangeAndCloses) {
  const std::vector<TestRecord> records = {PatternRecord(3, 2, 1), PatternRecord(2, 2, 3),
                                           PatternRecord(4, 1, 1)};
  const std::string path = WriteTestLibrary(FDir.File("lib.wil"), 2, records);
  // The rewrite goes through the session's stream, which holds the library, and its runner.
  ASSERT_TRUE(FSession->Open(path).IsOk());
  // The walk fills the index whose LastIndex is passed to the dialog below.
  ASSERT_TRUE(FSession->Walk(nullptr).IsOk());
  FSession->SetKeepHistory(false);  // recorded edits are the Edit menu's tests
  FDialog->FLibraryType = FSession->LibraryType();
  FDialog->SetLastImage(FSession->Index().LastIndex);
  ASSERT_EQ(FDialog->FLibraryType, 2);
  // No image has number -1, so these values remain only if the signal is never emitted.
  int changedFirst = -1;
  int changedLast = -1;
  QObject::connect(FSession.get(), &LibrarySession::ImagesChanged, [&](int first, int last) {
    changedFirst = first;
    changedLast = last;
  });
  Drop(9, 1);  // every pixel of index 1 becomes 9
  // Only the start is typed in. The end box is left alone, and the range still runs to image 2,
  // the last one.
  FDialog->findChild<QLineEdit*>("edtStartImage")->setText("1");
  FDialog->show();
  FDialog->btnChangeClick();
  EXPECT_FALSE(FDialog->isVisible());
  EXPECT_TRUE(FUi.Messages.empty());
  Bytes expected = LibraryBytes(2, records);
  const std::vector<int64_t> offsets = RecordOffsets(2, records);
  // Records of type 2 have a 12-byte header, so offset + 12 is the first pixel. Image 1 is in the
  // range too, but its pixels are 3, 4, 5 and 6, so nothing in it changes.
  expected[static_cast<size_t>(offsets[2] + 12)] = 9;  // image 2's first pixel; image 0 untouched
  // The session's stream lets go of the library before the bytes are compared, so the check sees
  // the file as the rewrite left it.
  FSession->Close();
  EXPECT_EQ(ReadFileBytes(path), expected);
  // The signal names the whole range asked for, including image 1, whose bytes stayed the same.
  EXPECT_EQ(changedFirst, 1);
  EXPECT_EQ(changedLast, 2);
}

}  // namespace
}  // namespace vorl::test
