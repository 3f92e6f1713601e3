// Image > Play Range and the Play Range window.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>

#include "animation/ufrmPlayRange.h"
#include "library/palette.h"
#include "platform/file_faults.h"
#include "viewer/viewer_fixture.h"

namespace vorl::test {
namespace {

// Images 0 to 3: 4 × 3 at (-2, -3); an empty slot; 2 × 2 at (1, -5); 3 × 1 at (-4, 0).
std::vector<TestRecord> Sequence() {
  return {PatternRecord(4, 3, 10, -2, -3), PatternRecord(1, 1, 0, 9, 9),
          PatternRecord(2, 2, 0, 1, -5), PatternRecord(3, 1, 30, -4, 0)};
}

class PlayRangeTest : public ViewerTest {
 protected:
  TfrmPlayRange* Play(const QString& first, const QString& last, const QString& fps) {
    for (const QString& answer : {first, last, fps}) FUi.Answer(answer);
    QAction* item = FWindow->findChild<QAction*>("mnuPlayRange");
    EXPECT_NE(item, nullptr);
    item->trigger();
    return FWindow->findChild<TfrmPlayRange*>();
  }
  static void Key(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
  }
  static void Settle() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  static QRgb Colour(uint8_t index) {
    const Rgb& c = BuiltInPalette()[index];
    return qRgb(c.red, c.green, c.blue);
  }
};

TEST_F(PlayRangeTest, AsksForTheShownImageAndTheNineAfterItAt10FramesPerSecond) {
  std::vector<TestRecord> records;
  records.reserve(30);
  for (int i = 0; i < 30; ++i) records.push_back(PatternRecord(2, 2, static_cast<uint8_t>(i)));
  OpenWith(2, records);
  Click("btnNext");
  Click("btnNext");
  QAction* item = FWindow->findChild<QAction*>("mnuPlayRange");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
  item->trigger();  // every question cancelled: nothing opens
  EXPECT_EQ(FUi.InputDefaults, (QStringList{"2"}));
  EXPECT_EQ(FWindow->findChild<TfrmPlayRange*>(), nullptr);

  FUi.InputDefaults.clear();
  TfrmPlayRange* player = Play("25", "29", "10");
  EXPECT_EQ(FUi.InputDefaults, (QStringList{"2", "29", "10"}));  // 25 + 9 is past the last image
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->Layout().Frames.size(), 5u);
  EXPECT_TRUE(player->Timeline().Playing());
  EXPECT_EQ(player->Timeline().FramesPerSecond(), 10);
  EXPECT_TRUE(FUi.Messages.empty());
}

TEST_F(PlayRangeTest, FramesAreDrawnAtTheirPlacementsWithZoomAndInvert) {
  OpenWith(2, Sequence());
  Click("rb200");
  Control<QCheckBox>("cbInvertBackground")->click();
  TfrmPlayRange* player = Play("0", "3", "10");
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->windowTitle(), "Play Range - Images 0 to 3");
  // The union spans x -4..3 and y -5..1: 7 × 6, twice that at 200 %.
  EXPECT_EQ(player->Layout().CanvasWidth, 7);
  EXPECT_EQ(player->Layout().CanvasHeight, 6);
  EXPECT_EQ(player->Canvas()->size(), QSize(14, 12));
  player->btnPlayClick();  // pause, to look at one frame at a time
  EXPECT_FALSE(player->Timeline().Playing());

  struct Expected {
    int Image, X, Y, Width, Height;
  };
  const Expected frames[] = {{0, 2, 2, 4, 3}, {2, 5, 0, 2, 2}, {3, 0, 5, 3, 1}};
  const std::vector<TestRecord> records = Sequence();
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(player->ShownImage(), frames[k].Image);
    const QImage shot = player->Canvas()->grab().toImage();
    const TestRecord& record = records[static_cast<size_t>(frames[k].Image)];
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 7; ++x) {
        const int fx = x - frames[k].X;
        const int fy = y - frames[k].Y;
        uint8_t index = 255;  // index 0 and the canvas around the frame show as 255 with invert
        if (fx >= 0 && fy >= 0 && fx < frames[k].Width && fy < frames[k].Height) {
          const auto row = static_cast<size_t>(record.Height - 1 - fy);
          index = record.Pixels[row * record.Width + static_cast<size_t>(fx)];
          if (index == 0) index = 255;
        }
        // Each picture pixel covers 2 × 2 screen pixels.
        EXPECT_EQ(shot.pixel(2 * x + 1, 2 * y + 1) & 0xFFFFFF, Colour(index) & 0xFFFFFF)
            << x << ", " << y;
      }
    }
    player->btnNextClick();
  }
  EXPECT_EQ(player->ShownImage(), 0);  // stepping wraps round
}

TEST_F(PlayRangeTest, KeysPlayPauseStepAndClose) {
  OpenWith(2, Sequence());
  QPointer<TfrmPlayRange> player = Play("0", "3", "10");
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(player->Timeline().Playing());
  Key(player, Qt::Key_Space);
  EXPECT_FALSE(player->Timeline().Playing());
  EXPECT_EQ(player->findChild<QPushButton*>("btnPlay")->text(), "Play");
  const int shown = player->Timeline().Frame();
  Key(player, Qt::Key_Right);
  EXPECT_EQ(player->Timeline().Frame(), (shown + 1) % 3);
  Key(player, Qt::Key_Left);
  Key(player, Qt::Key_Left);
  EXPECT_EQ(player->Timeline().Frame(), (shown + 2) % 3);
  Key(player, Qt::Key_L);
  EXPECT_FALSE(player->findChild<QCheckBox*>("cbLoop")->isChecked());
  EXPECT_FALSE(player->Timeline().Loop());
  Key(player, Qt::Key_Plus);
  EXPECT_EQ(player->Timeline().FramesPerSecond(), 11);
  Key(player, Qt::Key_Space);
  EXPECT_TRUE(player->Timeline().Playing());
  player->findChild<QSpinBox*>("edtFps")->setValue(60);  // the speed changes while playing
  EXPECT_EQ(player->Timeline().FramesPerSecond(), 60);
  EXPECT_TRUE(player->Timeline().Playing());
  // Only the rate box takes the keyboard, and only when clicked: with the focus anywhere else the
  // keys above would scroll or press a button instead.
  for (QWidget* child : player->findChildren<QWidget*>()) {
    EXPECT_FALSE(child->focusPolicy() & Qt::TabFocus) << child->objectName().toStdString();
  }
  Key(player, Qt::Key_Escape);
  Settle();
  EXPECT_TRUE(player.isNull());
  EXPECT_EQ(FWindow->findChild<TfrmPlayRange*>(), nullptr);
}

TEST_F(PlayRangeTest, FramesAreReadOnceAndPlayingReadsNothingMore) {
  OpenWith(2, Sequence());
  FileFaults::Disarm();  // restarts the counts
  TfrmPlayRange* player = Play("0", "3", "60");
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->Loads(), 1);
  EXPECT_EQ(FileFaults::Count(FileOp::Read), 3);  // one read per frame
  // Played on the real timer for a while, and stepped round twice.
  QElapsedTimer clock;
  clock.start();
  const int64_t startStep = player->Timeline().Step();
  while (clock.elapsed() < 300) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  EXPECT_GT(player->Timeline().Step(), startStep);
  for (int i = 0; i < 6; ++i) player->btnNextClick();
  EXPECT_EQ(FileFaults::Count(FileOp::Read), 3);
  EXPECT_EQ(player->Loads(), 1);
}

TEST_F(PlayRangeTest, RefusalsSayWhyAndOpenNothing) {
  OpenWith(2, Sequence());
  struct Case {
    QString First, Last, Fps, Message;
  };
  for (const Case& c : {Case{"2", "1", "10", "Please give a first and a last image from 0 to 3"},
                        Case{"0", "4", "10", "Please give a first and a last image from 0 to 3"},
                        Case{"0", "3", "61", "Frames per second must be from 1 to 60."},
                        Case{"1", "1", "10", "Images 1 to 1 are all empty slots"}}) {
    FUi.Messages.clear();
    EXPECT_EQ(Play(c.First, c.Last, c.Fps), nullptr) << c.Message.toStdString();
    ASSERT_EQ(FUi.Messages.size(), 1u);
    EXPECT_TRUE(FUi.Messages[0].Text.startsWith(c.Message)) << FUi.Messages[0].Text.toStdString();
  }
  FUi.Messages.clear();
  EXPECT_EQ(Play("0", "three", "10"), nullptr);  // not a number: nothing, as every input box
  EXPECT_TRUE(FUi.Messages.empty());
}

TEST_F(PlayRangeTest, FollowsTheLibraryAndClosesWhenItIsGone) {
  OpenWith(2, Sequence());
  QPointer<TfrmPlayRange> player = Play("0", "3", "10");
  ASSERT_NE(player, nullptr);
  FWindow->Session().AnnounceImagesChanged(2, 2);
  EXPECT_EQ(player->Loads(), 2);
  FWindow->Session().AnnounceImagesChanged(10, 12);  // outside the range: nothing to read
  EXPECT_EQ(player->Loads(), 2);
  FWindow->Session().AnnounceLibraryChanged();
  EXPECT_EQ(player->Loads(), 3);
  EXPECT_TRUE(player->Timeline().Playing());

  // The library opened again after it was cut to its header fails: no library is open afterwards.
  WriteFileBytes(FLibraryPath, LibraryBytes(2, {}));
  FUi.FileAnswers.push_back(QString::fromStdString(FLibraryPath));
  FWindow->OpenLibrary();
  ASSERT_FALSE(FWindow->Session().IsOpen());
  FWindow->Session().AnnounceLibraryChanged();
  Settle();
  EXPECT_TRUE(player.isNull());
}

// A change is read again when it touches the range, at either end of it, and only then.
TEST_F(PlayRangeTest, AChangeAtEitherEndOfTheRangeIsReadAgain) {
  std::vector<TestRecord> records(6, PatternRecord(2, 2, 5));
  OpenWith(2, records);
  QPointer<TfrmPlayRange> player = Play("2", "4", "10");
  ASSERT_NE(player, nullptr);
  const struct {
    int First;
    int Last;
    bool Reads;
  } cases[] = {{4, 4, true}, {2, 2, true}, {5, 5, false}, {1, 1, false},
               {0, 2, true}, {4, 5, true}, {0, 1, false}, {0, 5, true}};
  for (const auto& c : cases) {
    const int before = player->Loads();
    FWindow->Session().AnnounceImagesChanged(c.First, c.Last);
    EXPECT_EQ(player->Loads(), before + (c.Reads ? 1 : 0)) << c.First << ".." << c.Last;
  }
}

// Play Range opens by the main window, below its menu bar, not at the screen's corner.
TEST_F(PlayRangeTest, OpensByTheMainWindow) {
  OpenWith(2, Sequence());
  FWindow->move(200, 150);
  QApplication::processEvents();
  QPointer<TfrmPlayRange> player = Play("0", "3", "10");
  ASSERT_NE(player, nullptr);
  const QRect main = FWindow->frameGeometry();
  EXPECT_TRUE(main.intersects(player->frameGeometry()));
  EXPECT_GE(player->y(), FWindow->mapToGlobal(QPoint(0, 0)).y());
}

// Placements off plays every frame at the canvas's origin, as vorl-wil anim --no-placements.
TEST_F(PlayRangeTest, PlacementsCanBeTurnedOff) {
  OpenWith(2, Sequence());
  QPointer<TfrmPlayRange> player = Play("0", "3", "10");
  ASSERT_NE(player, nullptr);
  auto* placements = player->findChild<QCheckBox*>("cbPlacements");
  ASSERT_NE(placements, nullptr);
  EXPECT_TRUE(placements->isChecked());
  const AnimationLayout placed = player->Layout();
  placements->click();
  const AnimationLayout plain = player->Layout();
  EXPECT_EQ(plain.Frames.size(), placed.Frames.size());
  EXPECT_NE(placed.CanvasWidth, plain.CanvasWidth);
  for (const AnimationFrame& frame : plain.Frames) {
    EXPECT_EQ(frame.X, 0);
    EXPECT_EQ(frame.Y, 0);
  }
  EXPECT_EQ(plain.CanvasWidth,
            LayOutAnimation(FWindow->Session().Index(), 0, 3, false).CanvasWidth);
  // The frame rate box shows its arrows in the platform's colours, not the window's white text.
  auto* fps = player->findChild<QSpinBox*>("edtFps");
  EXPECT_EQ(fps->palette().color(QPalette::ButtonText),
            QApplication::palette().color(QPalette::ButtonText));
}

}  // namespace
}  // namespace vorl::test
