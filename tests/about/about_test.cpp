// The About box, the contact link and the credits.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "about/credits.h"
#include "about/ufrmAbout.h"
#include "ui/marquee.h"
#include "viewer/viewer_fixture.h"

namespace vorl::test {
namespace {

// sendEvent delivers the event before it returns, so a test can check the cursor on its next line.
void MoveMouse(QWidget* widget) {
  QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

// The buttons argument is the state after the event: left held on the press, none on the release,
// as Qt reports a real click.
void ClickMouse(QWidget* widget) {
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent click(type, QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &click);
  }
}

TEST(CreditsTest, AuthorPictureIsSixtyThreeBySixtyFour) {
  const Bitmap8 picture = AuthorPicture();
  EXPECT_EQ(picture.Width(), 63);
  EXPECT_EQ(picture.Height(), 64);
  // Compares a point near the middle with the corner, so a picture filled with one value fails
  // even at the right size.
  EXPECT_NE(picture.Pixel(31, 28), picture.Pixel(0, 0));  // a face on a background
}

using CreditsWindowTest = ViewerTest;

TEST_F(CreditsWindowTest, ContactLabelOpensTheLinkAndShowsTheHand) {
  OpenWith(1, {PatternRecord(2, 2)});
  QLabel* contact = Control<QLabel>("lblContact");
  EXPECT_TRUE(contact->text().startsWith("Written by "));
  EXPECT_TRUE(contact->text().contains(" of "));
  EXPECT_EQ(Text("lblVersion"), "Version " VORL_VERSION);
  MoveMouse(contact);
  EXPECT_EQ(FUi.Cursor(), CursorShape::HandPoint);
  // Over another control the hand stays; over the bare surface it goes.
  MoveMouse(Control<QWidget>("btnNext"));
  EXPECT_EQ(FUi.Cursor(), CursorShape::HandPoint);
  // The central widget stands for the bare surface between the controls.
  MoveMouse(FWindow->centralWidget());
  EXPECT_EQ(FUi.Cursor(), CursorShape::Default);
  ClickMouse(contact);
  ASSERT_EQ(FUi.OpenedUrls.size(), 1);
  EXPECT_EQ(FUi.OpenedUrls[0], QString::fromStdString(ContactLink()));
  EXPECT_TRUE(FUi.Messages.empty());
}

// Leaving for the bare surface takes away the hand only; another cursor, such as the one shown
// during long work, has to survive the move. The About box differs, as AboutBoxLinksAndCursor
// checks.
TEST_F(CreditsWindowTest, AnHourGlassStaysOverTheBareSurface) {
  OpenWith(1, {PatternRecord(2, 2)});
  FUi.SetCursor(CursorShape::HourGlass);
  MoveMouse(FWindow->centralWidget());
  EXPECT_EQ(FUi.Cursor(), CursorShape::HourGlass);
}

TEST_F(CreditsWindowTest, CreditsBandScrollsOnePixelAStepWithControlCharactersBlank) {
  OpenWith(1, {PatternRecord(2, 2)});
  Marquee* band = Control<Marquee>("Marquee");
  EXPECT_TRUE(band->Text().contains("Sorry if I missed you :)"));
  // The tab and the line feed each become one blank, so the text keeps its five characters.
  band->SetText("a\tb\nc");
  EXPECT_EQ(band->Text(), "a b c");
  // Compared with the offset just before the step, so the test does not depend on where SetText
  // leaves the band.
  const int before = band->Offset();
  band->Step();
  EXPECT_EQ(band->Offset(), before + 1);
  // An endless band: it wraps instead of running off.
  for (int i = 0; i < 5000; ++i) band->Step();
  // One lap is the band's width plus the text's. While that is under 5000 pixels, a band that did
  // not wrap would be past it after 5000 steps of one pixel.
  EXPECT_LT(band->Offset(), band->width() + band->fontMetrics().horizontalAdvance(band->Text()));
}

TEST_F(CreditsWindowTest, AboutBoxLinksAndCursor) {
  NewWindow();
  TfrmAbout about(FUi);
  EXPECT_EQ(about.windowTitle(), "About...");
  QLabel* picture = about.findChild<QLabel*>("imgAuthor");
  QLabel* contact = about.findChild<QLabel*>("lblContact");
  ASSERT_TRUE(picture && contact);
  EXPECT_TRUE(about.findChild<QLabel*>("lblSpecialThanks")->text().contains(" & "));
  MoveMouse(picture);
  EXPECT_EQ(FUi.Cursor(), CursorShape::HandPoint);
  MoveMouse(&about);
  EXPECT_EQ(FUi.Cursor(), CursorShape::Default);
  // Unlike the main window, which keeps an hour glass, the box sets the default cursor on any move
  // over its own surface.
  FUi.SetCursor(CursorShape::HourGlass);
  MoveMouse(&about);  // the About box resets whatever the cursor is
  EXPECT_EQ(FUi.Cursor(), CursorShape::Default);
  ClickMouse(picture);
  ClickMouse(contact);
  // The picture and the label lead to the same link, so two clicks record it twice.
  EXPECT_EQ(FUi.OpenedUrls, QStringList({QString::fromStdString(ContactLink()),
                                         QString::fromStdString(ContactLink())}));
}

TEST_F(CreditsWindowTest, HelpAboutShowsTheBoxModallyAndOkClosesIt) {
  OpenWith(1, {PatternRecord(2, 2)});
  bool sawBox = false;
  // Queued before the trigger, because a modal box keeps trigger() from returning until it closes.
  // The timer then fires in the box's own event loop, where it finds the box and clicks OK. The
  // captured sawBox is still alive then, as the test is waiting inside trigger().
  QTimer::singleShot(0, [&] {
    auto* about = qobject_cast<TfrmAbout*>(QApplication::activeModalWidget());
    sawBox = about != nullptr;
    if (about) about->findChild<QPushButton*>("btnOK")->click();
  });
  FWindow->findChild<QAction*>("mnuAbout")->trigger();
  EXPECT_TRUE(sawBox);
}

}  // namespace
}  // namespace vorl::test
