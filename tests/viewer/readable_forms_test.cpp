// Every form readable with the fonts at hand: each text fits its control, no two controls overlap,
// nothing sticks out of its form or group, and every scroll bar's arrows can be seen. The suite
// runs twice, at scale factor 1 and 2 (CTest sets QT_SCALE_FACTOR).
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QStyleOptionSlider>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "about/ufrmAbout.h"
#include "animation/ufrmPlayRange.h"
#include "builder/ufrmBuildNewLibrary.h"
#include "colour/ufrmColourReplace.h"
#include "library/palette.h"
#include "ui/map_colours_dialog.h"
#include "ui/qt_ui_services.h"
#include "viewer/ufrmContactSheet.h"
#include "viewer/viewer_fixture.h"

namespace vorl::test {
namespace {

QString Describe(const QWidget* widget) {
  return widget->objectName().isEmpty() ? QString(widget->metaObject()->className())
                                        : widget->objectName();
}

// A button's text as shown: '&' marks the access key, "&&" shows one '&'.
QString ShownButtonText(QString text) {
  text.replace("&&", QString(QChar(0x1)));
  text.remove('&');
  return text.replace(QChar(0x1), '&');
}

QRect GroupContents(const QGroupBox* box, QStyle::SubControl part) {
  QStyleOptionGroupBox option;
  option.initFrom(box);
  option.text = box->title();
  option.lineWidth = 1;
  option.textAlignment = box->alignment();
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  return box->style()->subControlRect(QStyle::CC_GroupBox, &option, part, box);
}

// Where the control's text (or, without text, the control itself) stands, in its own coordinates;
// appends to problems when the text does not fit the room the control gives it.
QRect CheckText(const QWidget* widget, QStringList& problems) {
  const QFontMetrics metrics(widget->font());
  auto tooSmall = [&](const QString& text, QSize needed, QSize room) {
    if (needed.width() <= room.width() && needed.height() <= room.height()) return;
    problems << QString("%1: \"%2\" needs %3 x %4, has %5 x %6")
                    .arg(Describe(widget), text)
                    .arg(needed.width())
                    .arg(needed.height())
                    .arg(room.width())
                    .arg(room.height());
  };
  if (const auto* label = qobject_cast<const QLabel*>(widget);
      label != nullptr && !label->text().isEmpty()) {
    const QRect room = label->contentsRect();
    QRect text;
    if (label->wordWrap()) {
      text = metrics.boundingRect(room, int(label->alignment()) | Qt::TextWordWrap, label->text());
      text.setWidth(std::min(text.width(), room.width()));
    } else {
      text = QStyle::alignedRect(Qt::LeftToRight, label->alignment(),
                                 QSize(metrics.horizontalAdvance(label->text()), metrics.height()),
                                 room);
    }
    const QRect needed = label->wordWrap() ? metrics.boundingRect(QRect(0, 0, room.width(), 10000),
                                                                  Qt::TextWordWrap, label->text())
                                           : text;
    tooSmall(label->text(), needed.size(), room.size());
    return text & room;
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget);
      button != nullptr && !button->text().isEmpty()) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(button) != nullptr) contents = QStyle::SE_CheckBoxContents;
    if (qobject_cast<const QRadioButton*>(button) != nullptr) {
      contents = QStyle::SE_RadioButtonContents;
    }
    const QRect room = button->style()->subElementRect(contents, &option, button);
    const QString shown = ShownButtonText(button->text());
    tooSmall(shown, QSize(metrics.horizontalAdvance(shown), metrics.height()), room.size());
    return button->rect();
  }
  if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
    const QRect title = GroupContents(group, QStyle::SC_GroupBoxLabel);
    tooSmall(group->title(), QSize(metrics.horizontalAdvance(group->title()), metrics.height()),
             title.size());
  }
  return widget->rect();
}

// Walks the controls placed on surface (and inside its group boxes): texts fit, every control
// lies inside its parent's room, no two overlap.
void CheckSurface(const QWidget* surface, QRect room, QStringList& problems) {
  struct Placed {
    const QWidget* Widget;
    QRect Area;  // in the surface's coordinates
  };
  std::vector<Placed> placed;
  for (const QObject* child : surface->children()) {
    const auto* widget = qobject_cast<const QWidget*>(child);
    if (widget == nullptr || widget->isHidden() || widget->isWindow()) continue;
    const QRect area = CheckText(widget, problems).translated(widget->pos());
    if (!room.contains(widget->geometry())) {
      problems << QString("%1: at (%2, %3) %4 x %5 is not within its parent's room")
                      .arg(Describe(widget))
                      .arg(widget->x())
                      .arg(widget->y())
                      .arg(widget->width())
                      .arg(widget->height());
    }
    for (const Placed& other : placed) {
      if (area.intersects(other.Area)) {
        problems << QString("%1 and %2 overlap").arg(Describe(widget), Describe(other.Widget));
      }
    }
    placed.push_back({widget, area});
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
      CheckSurface(group, GroupContents(group, QStyle::SC_GroupBoxContents), problems);
    }
  }
}

// The arrow of a scroll bar's first button stands out from the button around it.
void CheckArrowShows(QScrollBar* bar, QStringList& problems) {
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = bar->orientation();
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  option.subControls = QStyle::SC_All;
  if (bar->orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
  const QRect button =
      bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, bar);
  const QImage image = bar->grab().toImage();
  const qreal scale = image.devicePixelRatio();
  const QRect pixels =
      QRectF(QPointF(button.topLeft()) * scale, QSizeF(button.size()) * scale).toRect();
  const QPoint middle = pixels.center();
  // The button's own colour, from a corner just inside its edge.
  const int around =
      qGray(image.pixel(pixels.left() + int(2 * scale), pixels.top() + int(2 * scale)));
  int strongest = 0;
  const int reach = int(3 * scale);
  for (int y = middle.y() - reach; y <= middle.y() + reach; ++y) {
    for (int x = middle.x() - reach; x <= middle.x() + reach; ++x) {
      strongest = std::max(strongest, std::abs(qGray(image.pixel(x, y)) - around));
    }
  }
  if (strongest < 80) {
    problems << QString("%1: arrow differs from its button by only %2 grey levels")
                    .arg(Describe(bar->parentWidget() && bar->objectName().isEmpty()
                                      ? bar->parentWidget()
                                      : bar))
                    .arg(strongest);
  }
}

void CheckScrollBars(const QWidget* form, QStringList& problems) {
  for (QScrollBar* bar : form->findChildren<QScrollBar*>()) {
    if (bar->isVisibleTo(form) && bar->width() > 0 && bar->height() > 0) {
      CheckArrowShows(bar, problems);
    }
  }
}

class ReadableFormsTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    FOldFolder = std::filesystem::current_path();
    std::filesystem::current_path(FDir.Path());  // the Colour Replace preview file goes here
  }
  void TearDown() override {
    FWindow.reset();
    std::filesystem::current_path(FOldFolder);
  }
  // A window at the largest image numbers a library can have, showing the widest texts: image
  // 65533 of 65534, 2048 x 2048 pixels, placements of -32768.
  TfrmImageViewer& WindowAtTheWidestTexts() {
    std::vector<TestRecord> records(65535, PatternRecord(2, 2));
    records[65533] = PatternRecord(2048, 2048, 1, -32768, -32768);
    OpenWith(2, records);
    FUi.Answer("65533");
    Click("btnJump");
    EXPECT_EQ(Text("lblImageNumber"), "Image : 65533 of 65534");
    EXPECT_EQ(Text("lblDimensions"), "Dimensions : 2048 x 2048");
    EXPECT_EQ(Text("lbl1"), "Placement X : -32768");
    return *FWindow;
  }
  std::string CheckMainWindow() {
    QApplication::processEvents();
    QStringList problems;
    const QWidget* client = FWindow->centralWidget();
    CheckSurface(client, client->rect(), problems);
    CheckScrollBars(FWindow.get(), problems);
    return problems.join('\n').toStdString();
  }
  std::string CheckDialog(QWidget& dialog) {
    dialog.show();
    QApplication::processEvents();
    QStringList problems;
    CheckSurface(&dialog, dialog.rect(), problems);
    CheckScrollBars(&dialog, problems);
    dialog.hide();
    return problems.join('\n').toStdString();
  }
  std::filesystem::path FOldFolder;
};

TEST_F(ReadableFormsTest, MainWindowAtItsInitialAndMinimumSize) {
  TfrmImageViewer& window = WindowAtTheWidestTexts();
  EXPECT_EQ(CheckMainWindow(), "") << "initial size";
  window.resize(window.minimumSize());
  QApplication::processEvents();
  ASSERT_EQ(window.centralWidget()->width(), TfrmImageViewer::kMinimumClientWidth);
  EXPECT_EQ(CheckMainWindow(), "") << "minimum size";
  // With a bar to scroll, the picture's own scroll bars are checked too.
  EXPECT_TRUE(window.findChild<QScrollArea*>("sbImage")->horizontalScrollBar()->isVisible());
}

TEST_F(ReadableFormsTest, AboutBox) {
  NewWindow();
  TfrmAbout about(FUi, FWindow.get());
  EXPECT_EQ(CheckDialog(about), "");
  EXPECT_EQ(about.findChild<QLabel*>("lblVersion")->text(), "Version 1.07");
}

TEST_F(ReadableFormsTest, BuildNewLibraryDialog) {
  NewWindow();
  TfrmBuildNewLibrary build(std::make_shared<LibrarySession>(), FUi, FWindow.get());
  build.FLibraryType = 2;
  build.FBaseName = "library";
  build.FEndImage = 65534;
  build.FSourceIndexPath = "library.wix";
  EXPECT_EQ(CheckDialog(build), "");
}

TEST_F(ReadableFormsTest, ColourReplaceDialog) {
  NewWindow();
  TfrmColourReplace colours(std::make_shared<LibrarySession>(), FUi, FWindow.get());
  colours.FPalette = CapturePalette(BuiltInPalette());
  colours.imgPreviewSource.SetSize(300, 300);
  colours.imgPreviewSource.SetPalette(BuiltInPalette());
  colours.SetLastImage(65534);
  colours.show();
  colours.btnPreviewClick();  // a preview larger than its box brings the box's scroll bars
  EXPECT_EQ(CheckDialog(colours), "");
}

TEST_F(ReadableFormsTest, ContactSheetAndPlayRangeWindows) {
  OpenWith(1, {PatternRecord(20, 10), PatternRecord(30, 20), PatternRecord(10, 40)});
  FWindow->findChild<QAction*>("mnuContactSheet")->trigger();
  auto* sheet = FWindow->findChild<TfrmContactSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(CheckDialog(*sheet), "");

  for (const char* answer : {"0", "2", "12"}) FUi.Answer(answer);
  FWindow->findChild<QAction*>("mnuPlayRange")->trigger();
  TfrmPlayRange* player = FWindow->findChild<TfrmPlayRange*>();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(CheckDialog(*player), "");
}

// A message box is wide enough for its title in a window manager's title bar, beside the bar's
// icon and buttons: a short text ("Export Complete!") made a box too narrow for "VORL Image
// Viewer", which the title bar cut short.
TEST_F(ReadableFormsTest, MessageBoxTitlesShowWhole) {
  NewWindow();
  QtUiServices ui;
  ui.SetOwner(FWindow.get());
  QFont bold = QApplication::font();
  bold.setBold(true);
  const QFontMetrics title(bold);
  bool dither = false;
  const std::pair<const char*, std::function<void()>> boxes[] = {
      {"information", [&] { ui.ShowInformation("Export Complete!"); }},
      {"error", [&] { ui.ShowError("No."); }},
      {"question", [&] { (void)ui.AskYesNo("Sure?"); }},
      {"map colours", [&] { (void)ui.AskMapColours("Map?", dither); }},
  };
  for (const auto& [name, show] : boxes) {
    int width = 0;
    QString caption;
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (box == nullptr) return;
      width = box->width();
      caption = box->windowTitle();
      box->close();
    });
    show();
    ASSERT_FALSE(caption.isEmpty()) << name;
    EXPECT_GE(width, title.horizontalAdvance(caption) + 120)
        << name << ": \"" << caption.toStdString() << "\" in a box " << width << " wide";
  }
}

// Every window fits a screen of 1,280 x 1,024 pixels (CTest gives the offscreen platform one) at
// scale 1 and 2: it opens within the screen, at its smallest it still fits the screen with a window
// manager's title bar and borders around it, and every control lies within it and shows its text
// whole, as opened and at its smallest.
class ScreenFitTest : public ReadableFormsTest {
 protected:
  // A title bar and borders as window managers draw them, in the screen's own pixels (they do not
  // grow with the program's scale factor).
  static constexpr int kFrameWidth = 8;
  static constexpr int kFrameHeight = 40;

  // The screen the windows open on, checked to be the configured one.
  static QRect Available() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal scale = screen->devicePixelRatio();
    EXPECT_EQ((QSizeF(screen->geometry().size()) * scale).toSize(), QSize(1280, 1024));
    return screen->availableGeometry();
  }

  // Problems of a shown window: outside the screen, too large at its smallest, a control outside
  // it or cut (as opened and at its smallest; the window keeps its size afterwards).
  static std::string CheckFits(QWidget& window, QWidget* surface = nullptr) {
    QApplication::processEvents();
    if (surface == nullptr) surface = &window;
    QStringList problems;
    const QRect available = Available();
    const auto describe = [](const QRect& r) {
      return QString("(%1, %2) %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    if (!available.contains(window.frameGeometry())) {
      problems << QString("%1 opens at %2, beyond the screen's %3")
                      .arg(Describe(&window), describe(window.frameGeometry()),
                           describe(available));
    }
    const qreal scale = window.devicePixelRatioF();
    const QSize frame(int(std::ceil(kFrameWidth / scale)), int(std::ceil(kFrameHeight / scale)));
    const QSize smallest = window.minimumSize().expandedTo(window.minimumSizeHint());
    if (smallest.width() + frame.width() > available.width() ||
        smallest.height() + frame.height() > available.height()) {
      problems << QString("%1 is at least %2 x %3, with its frame more than the screen's %4 x %5")
                      .arg(Describe(&window))
                      .arg(smallest.width())
                      .arg(smallest.height())
                      .arg(available.width())
                      .arg(available.height());
    }
    CheckSurface(surface, surface->rect(), problems);
    const QSize opened = window.size();
    if (window.minimumSize() != window.maximumSize()) {
      window.resize(smallest);
      QApplication::processEvents();
      QStringList atSmallest;
      CheckSurface(surface, surface->rect(), atSmallest);
      for (const QString& problem : atSmallest) problems << "at its smallest: " + problem;
      window.resize(opened);
      QApplication::processEvents();
    }
    return problems.join('\n').toStdString();
  }

  // Runs a menu command that shows a modal dialog; check gets the dialog once it is up, which is
  // closed afterwards. False when none came up.
  bool WithModal(const char* action, const std::function<void(QWidget&)>& check) {
    return WithModal([&] { FWindow->findChild<QAction*>(action)->trigger(); }, check);
  }
  static bool WithModal(const std::function<void()>& open,
                        const std::function<void(QWidget&)>& check) {
    bool shown = false;
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (dialog == nullptr) return;
      shown = true;
      check(*dialog);
      if (auto* modal = qobject_cast<QDialog*>(dialog)) modal->reject();
    });
    open();
    return shown;
  }
};

TEST_F(ScreenFitTest, TheMainWindowAndItsDialogs) {
  OpenWith(2, {PatternRecord(20, 10), PatternRecord(30, 20), PatternRecord(10, 40)});
  EXPECT_EQ(CheckFits(*FWindow, FWindow->centralWidget()), "");
  for (const char* command : {"mnuColourReplace", "mnuBuildNewLibrary", "mnuAbout"}) {
    EXPECT_TRUE(WithModal(command, [](QWidget& dialog) {
      EXPECT_EQ(CheckFits(dialog), "") << Describe(&dialog).toStdString();
    })) << command;
  }
}

TEST_F(ScreenFitTest, TheContactSheetAndPlayRange) {
  OpenWith(1, {PatternRecord(20, 10), PatternRecord(30, 20), PatternRecord(10, 40)});
  FWindow->findChild<QAction*>("mnuContactSheet")->trigger();
  auto* sheet = FWindow->findChild<TfrmContactSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(CheckFits(*sheet), "");
  EXPECT_EQ(CheckFits(*FWindow, FWindow->centralWidget()), "") << "beside the sheet";

  for (const char* answer : {"0", "2", "12"}) FUi.Answer(answer);
  FWindow->findChild<QAction*>("mnuPlayRange")->trigger();
  auto* player = FWindow->findChild<TfrmPlayRange*>();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(CheckFits(*player), "");
}

TEST_F(ScreenFitTest, TheMapColoursQuestionAndPreview) {
  NewWindow();
  const QString text =
      "Map the colours of /home/someone/Images/0/000004.png and of every other picture of the "
      "tree that is not 8-bit indexed with the library's palette to the palette?\r\rA colour the "
      "palette holds keeps its index; any other takes the nearest palette colour, and a "
      "transparent pixel index 0.";
  bool dither = true;
  EXPECT_TRUE(WithModal([&] { (void)AskMapColoursDialog(FWindow.get(), text, dither); },
                        [](QWidget& box) { EXPECT_EQ(CheckFits(box), ""); }));
  MappedPicturePreview preview;
  preview.Before = QImage(300, 200, QImage::Format_ARGB32);
  preview.Before.fill(Qt::red);
  preview.After = QImage(300, 200, QImage::Format_RGB32);
  preview.After.fill(Qt::blue);
  preview.Text =
      "2909 of the 60000 pixels of this picture were not exact: they take the nearest "
      "colour of the palette, dithered.\r\rBuild the library with the colours of such "
      "pictures mapped?";
  preview.AcceptCaption = "&Build";
  EXPECT_TRUE(WithModal([&] { (void)ConfirmMappedPictureDialog(FWindow.get(), preview); },
                        [](QWidget& dialog) { EXPECT_EQ(CheckFits(dialog), ""); }));
}

}  // namespace
}  // namespace vorl::test
