// The window's keys: access keys of its buttons, stepping keys and common commands.
#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "viewer/viewer_fixture.h"

namespace vorl::test {
namespace {

class KeyboardTest : public ViewerTest {
 protected:
  // A key as the keyboard sends it to the focused control (autoRepeat: the key is held).
  void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false,
             QWidget* focus = nullptr) {
    QWidget* target = focus != nullptr ? focus : Control<QPushButton>("btnNext");
    if (modifiers & Qt::ControlModifier) {
      // As the platform delivers it: the window's shortcuts see it first.
      QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
      return;
    }
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(target, &press);
  }
  std::vector<TestRecord> Records(int count) {
    std::vector<TestRecord> records;
    records.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      records.push_back(PatternRecord(static_cast<uint16_t>(2 + i % 5), 2));
    }
    return records;
  }
};

TEST_F(KeyboardTest, AltNAndAltPStepOncePerPressAtOnceAlsoWhenHeld) {
  OpenWith(1, Records(301));
  for (int i = 0; i < 300; ++i) Press(Qt::Key_N, Qt::AltModifier, /*autoRepeat=*/i > 0);
  EXPECT_EQ(Shown(), 300);  // no press was lost to an animated click
  EXPECT_EQ(Text("lblImageNumber"), "Image : 300 of 300");
  for (int i = 0; i < 120; ++i) Press(Qt::Key_P, Qt::AltModifier, i > 0);
  EXPECT_EQ(Shown(), 180);
}

TEST_F(KeyboardTest, AltIRunsImportOnTheFirstPress) {
  OpenWith(1, Records(3));
  QMenu* image = FWindow->findChild<QMenu*>("mnuImage");
  Press(Qt::Key_I, Qt::AltModifier);
  ASSERT_EQ(FUi.FileDialogs.size(), 2u);  // the open dialog, then Import's
  EXPECT_EQ(FUi.FileDialogs.back().Title, "Import Bitmap");
  EXPECT_FALSE(image->isVisible());
}

TEST_F(KeyboardTest, SteppingKeysGoThroughTheButtonsAndTheScrollBar) {
  std::vector<TestRecord> records = Records(30);
  records[28] = PatternRecord(1, 1);  // an empty slot before the last image
  OpenWith(1, records);
  QWidget* zoom = Control<QRadioButton>("rb100");  // arrow keys step images wherever the focus is
  const struct {
    int Key;
    int Expected;
  } steps[] = {{Qt::Key_Right, 1},     {Qt::Key_Right, 2}, {Qt::Key_Left, 1},
               {Qt::Key_PageDown, 11}, {Qt::Key_End, 29},  {Qt::Key_Left, 27},
               {Qt::Key_PageUp, 17},   {Qt::Key_Home, 0},  {Qt::Key_Left, 0}};
  for (const auto& step : steps) {
    Press(step.Key, Qt::NoModifier, false, zoom);
    EXPECT_EQ(Shown(), step.Expected) << step.Key;
  }
  EXPECT_TRUE(Control<QRadioButton>("rb100")->isChecked());
  EXPECT_FALSE(Enabled("btnPrev"));
}

TEST_F(KeyboardTest, ControlKeysOpenCopyAndQuit) {
  OpenWith(1, Records(3));
  Press(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(FUi.Clipboard.size(), QSize(2, 2));
  Press(Qt::Key_O, Qt::ControlModifier);  // the open dialog, cancelled: the library stays
  EXPECT_EQ(FUi.FileDialogs.size(), 2u);
  EXPECT_EQ(FUi.FileDialogs.back().Title, "Open Library");
  EXPECT_TRUE(FWindow->Session().IsOpen());
  Press(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(FWindow->isVisible());
}

TEST_F(KeyboardTest, KeysOfCommandsThatCannotRunDoNothing) {
  // No library: every library command is disabled, so its keys do nothing.
  NewWindow();
  const size_t dialogs = FUi.FileDialogs.size();
  for (int key : {Qt::Key_Right, Qt::Key_End}) Press(key);
  Press(Qt::Key_I, Qt::AltModifier);
  Press(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(FUi.FileDialogs.size(), dialogs);
  EXPECT_TRUE(FUi.Clipboard.isNull());
  EXPECT_EQ(FWindow->Session().Current(), 0);
}

// Every command's shortcut is declared once and shown in its menu: the platform's standard keys
// for Open, Quit, Copy, Undo and Redo.
TEST_F(KeyboardTest, MenusShowTheStandardShortcuts) {
  NewWindow();
  const struct {
    const char* Action;
    QKeySequence::StandardKey Standard;
    QKeySequence Key;
  } cases[] = {{"mnuOpen", QKeySequence::Open, QKeySequence("Ctrl+O")},
               {"mnuExit", QKeySequence::Quit, QKeySequence("Ctrl+Q")},
               {"mnuExportToClipBoard", QKeySequence::Copy, QKeySequence("Ctrl+C")},
               {"mnuUndo", QKeySequence::Undo, QKeySequence("Ctrl+Z")},
               {"mnuRedo", QKeySequence::Redo, QKeySequence("Ctrl+Shift+Z")}};
  for (const auto& c : cases) {
    const QAction* action = FWindow->findChild<QAction*>(c.Action);
    ASSERT_NE(action, nullptr) << c.Action;
    EXPECT_TRUE(action->shortcuts().contains(c.Key)) << c.Action;
    for (const QKeySequence& standard : QKeySequence::keyBindings(c.Standard)) {
      EXPECT_TRUE(action->shortcuts().contains(standard)) << c.Action;
    }
    EXPECT_TRUE(FWindow->actions().contains(const_cast<QAction*>(action))) << c.Action;
  }
}

}  // namespace
}  // namespace vorl::test
