// Stepping through a library: Next, Prev, Jump, the image scroll bar, empty slots, Invert.
#include <QCheckBox>
#include <functional>
#include <iterator>
#include <optional>

#include "viewer/viewer_fixture.h"

namespace vorl::test {
namespace {

// Opens a library of made-up records and moves through it with the Next, Prev and Jump buttons and
// the scroll bar, then checks where the view ended up. These controls share one current image, so
// a move made with one of them must also show in the labels, the bar's value and the enabled state
// of Prev and Next. Image numbers count from 0, and records without a usable picture are passed
// over in the direction of travel. OpenWith has to come first in a test, since it supplies the
// window that the controls are looked up in.
TestRecord Empty1x1() { return PatternRecord(1, 1); }

class NavigationTest : public ViewerTest {
 protected:
  // Skipping is on when a library is opened: tests that never call this still pass over empty
  // slots. Only tests that must land on an empty slot turn it off.
  void SetSkip(bool skip) { Control<QCheckBox>("cbSkipEmptySlots")->setChecked(skip); }
};

TEST_F(NavigationTest, SixRecordsStepToTheEnd) {
  std::vector<TestRecord> records;
  records.reserve(6);
  for (int i = 0; i < 6; ++i) records.push_back(PatternRecord(5, 5, static_cast<uint8_t>(i)));
  OpenWith(1, records);
  // The label gives the last index, not the count, so six records read "0 of 5".
  EXPECT_EQ(Text("lblImageNumber"), "Image : 0 of 5");
  EXPECT_FALSE(Enabled("btnPrev"));
  EXPECT_TRUE(Enabled("btnNext"));
  for (int i = 0; i < 5; ++i) Click("btnNext");
  EXPECT_EQ(Text("lblImageNumber"), "Image : 5 of 5");
  EXPECT_FALSE(Enabled("btnNext"));
  EXPECT_TRUE(Enabled("btnPrev"));
  // The bar has to follow moves made with the buttons as well as cause moves itself.
  EXPECT_EQ(Control<QScrollBar>("sbImageSelect")->value(), 5);
  Click("btnPrev");
  EXPECT_EQ(Text("lblImageNumber"), "Image : 4 of 5");
  EXPECT_TRUE(Enabled("btnNext"));
}

TEST_F(NavigationTest, EmptySlotIsMarkedAndStaysWhenNotSkipping) {
  OpenWith(1, {PatternRecord(3, 3), Empty1x1(), PatternRecord(3, 3)});
  SetSkip(false);
  Click("btnNext");
  EXPECT_EQ(Text("lblDimensions"), "Dimensions : 1 x 1 <empty slot>");
  EXPECT_EQ(Shown(), 1);
}

// Images 3, 4 and 5 are empty, so Next from 2 lands on 6 and Prev from 6 lands back on 2. The
// label keeps the real index, and skipped slots still count in the total.
TEST_F(NavigationTest, SkippingPassesEmptySlotsBothWays) {
  std::vector<TestRecord> records = {PatternRecord(2, 2),  PatternRecord(2, 2), PatternRecord(2, 2),
                                     Empty1x1(),           Empty1x1(),          Empty1x1(),
                                     PatternRecord(40, 30)};
  OpenWith(2, records);
  Click("btnNext");
  Click("btnNext");
  ASSERT_EQ(Shown(), 2);
  Click("btnNext");
  EXPECT_EQ(Shown(), 6);
  EXPECT_EQ(Text("lblDimensions"), "Dimensions : 40 x 30");
  EXPECT_EQ(Text("lblImageNumber"), "Image : 6 of 6");
  Click("btnPrev");
  EXPECT_EQ(Shown(), 2);
  EXPECT_EQ(Text("lblImageNumber"), "Image : 2 of 6");
}

// A slot need not be 1 x 1 to count as empty: 4 x 1 is marked too, while 4 x 2 is an ordinary
// image. Next visits 1, 2, 3 and 4, then Prev returns to 3, so the mark is checked on arrival from
// either side.
TEST_F(NavigationTest, FourByOneIsEmptyBothWaysFourByTwoIsNot) {
  OpenWith(1, {PatternRecord(2, 2), PatternRecord(4, 1), PatternRecord(4, 2), PatternRecord(4, 1),
               PatternRecord(2, 2)});
  SetSkip(false);
  Click("btnNext");
  EXPECT_EQ(Text("lblDimensions"), "Dimensions : 4 x 1 <empty slot>");
  Click("btnNext");
  EXPECT_EQ(Text("lblDimensions"), "Dimensions : 4 x 2");
  Click("btnNext");
  Click("btnNext");
  Click("btnPrev");
  EXPECT_EQ(Text("lblDimensions"), "Dimensions : 4 x 1 <empty slot>");
}

TEST_F(NavigationTest, ZeroSizedRecordIsSkippedBothWays) {
  // Prev, the scroll bar's left arrow and a page back all go back past the 0 × 0 record and stay
  // there: nothing carries the view forward again.
  const std::vector<TestRecord> records = {PatternRecord(2, 2), PatternRecord(0, 0),
                                           PatternRecord(0, 5), PatternRecord(3, 3)};
  // Each entry makes one backward move from image 3. The button needs no scroll bar, so its entry
  // ignores the argument.
  const std::function<void(QScrollBar*)> backward[] = {
      [this](QScrollBar*) { Click("btnPrev"); },
      [](QScrollBar* bar) { bar->triggerAction(QAbstractSlider::SliderSingleStepSub); },
      [](QScrollBar* bar) { bar->triggerAction(QAbstractSlider::SliderPageStepSub); },
  };
  for (size_t way = 0; way < std::size(backward); ++way) {
    SCOPED_TRACE(way);
    // A fresh window also puts each way back at image 0 with its controls in their opening state.
    FWindow.reset();  // lets go of the library file
    OpenWith(1, records);
    Click("btnNext");
    ASSERT_EQ(Shown(), 3);
    backward[way](Control<QScrollBar>("sbImageSelect"));
    EXPECT_EQ(Shown(), 0);
    EXPECT_EQ(Text("lblDimensions"), "Dimensions : 2 x 2");
    EXPECT_EQ(Control<QScrollBar>("sbImageSelect")->value(), 0);
    EXPECT_FALSE(Enabled("btnPrev"));
  }
}

// Images 0 to 2 are zero-sized or empty, so the view opens on 3 and Prev has nowhere to go
// although the index is above 0.
TEST_F(NavigationTest, PrevWithNoImageBeforeStaysAndIsDisabled) {
  OpenWith(1, {PatternRecord(0, 0), PatternRecord(1, 1), PatternRecord(0, 3), PatternRecord(4, 4),
               PatternRecord(5, 5)});
  EXPECT_EQ(Shown(), 3);
  EXPECT_FALSE(Enabled("btnPrev"));
  // A disabled Qt button ignores clicks, so the handler is called directly to show that a search
  // finding nothing leaves the view on 3.
  FWindow->btnPrevClick();  // performed by the program: stays all the same
  EXPECT_EQ(Shown(), 3);
  EXPECT_FALSE(Enabled("btnPrev"));
  Click("btnNext");
  EXPECT_TRUE(Enabled("btnPrev"));
  Click("btnPrev");
  EXPECT_EQ(Shown(), 3);
  EXPECT_EQ(Text("lblImageNumber"), "Image : 3 of 4");
  EXPECT_FALSE(Enabled("btnPrev"));
}

TEST_F(NavigationTest, LeadingEmptySlotsAreSkippedAtOpenAndPrevStaysPut) {
  OpenWith(1, {Empty1x1(), Empty1x1(), PatternRecord(5, 5), PatternRecord(6, 6)});
  EXPECT_EQ(Shown(), 2);
  EXPECT_FALSE(Enabled("btnPrev"));
  Click("btnPrev");
  EXPECT_EQ(Shown(), 2);
  EXPECT_EQ(Text("lblImageNumber"), "Image : 2 of 3");
}

// Images 0 and 60001 hold pictures with 60000 empty slots between them. A skip that called itself
// once per slot could run out of stack here.
TEST_F(NavigationTest, SixtyThousandEmptySlotsPassInOneClick) {
  std::vector<TestRecord> records(60002, Empty1x1());
  records.front() = PatternRecord(3, 3);
  records.back() = PatternRecord(7, 5);
  OpenWith(1, records);
  Click("btnNext");
  EXPECT_EQ(Shown(), 60001);
  EXPECT_EQ(Text("lblDimensions"), "Dimensions : 7 x 5");
  Click("btnPrev");
  EXPECT_EQ(Shown(), 0);
}

// Name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct JumpCase {
  const char* Name;
  std::optional<QString> Answer;  // nullopt: cancelled
  int Expected;                   // image shown afterwards
};

class JumpTest : public NavigationTest, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(JumpTest, GoesWhereTheNumberSays) {
  OpenWith(1, {PatternRecord(2, 2), PatternRecord(2, 2), PatternRecord(2, 2), Empty1x1(),
               PatternRecord(3, 3)});
  // Starting from 1 keeps the outcomes apart: a refused answer stays on 1, while a cancelled one
  // goes to 0.
  Click("btnNext");
  ASSERT_EQ(Shown(), 1);
  if (GetParam().Answer) {
    FUi.Answer(*GetParam().Answer);
  } else {
    FUi.Cancel();
  }
  Click("btnJump");
  EXPECT_EQ(FUi.InputPrompts.back(), "Jump: Enter Image Index");
  EXPECT_EQ(Shown(), GetParam().Expected);
  // Refused answers are dropped silently, with no message box.
  EXPECT_TRUE(FUi.Messages.empty());
}

// The last index is 4, so 5 is the first number refused, and 2147483647 is the largest 32-bit int,
// where adding one would overflow. Leading spaces and a $ prefix for hexadecimal are accepted.
// Image 3 is empty, so asking for it moves on to 4.
INSTANTIATE_TEST_SUITE_P(Cases, JumpTest,
                         ::testing::Values(JumpCase{"cancelGoesToZero", std::nullopt, 0},
                                           JumpCase{"number", QString("2"), 2},
                                           JumpCase{"spaces", QString("  4"), 4},
                                           JumpCase{"hex", QString("$2"), 2},
                                           JumpCase{"text", QString("abc"), 1},
                                           JumpCase{"negative", QString("-1"), 1},
                                           JumpCase{"pastTheEnd", QString("5"), 1},
                                           JumpCase{"huge", QString("2147483647"), 1},
                                           JumpCase{"emptySlotSkips", QString("3"), 4}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(NavigationTest, JumpToZeroDisablesPrev) {
  OpenWith(1, {PatternRecord(2, 2), PatternRecord(2, 2), PatternRecord(2, 2)});
  Click("btnNext");
  Click("btnNext");
  FUi.Answer("0");
  Click("btnJump");
  EXPECT_EQ(Shown(), 0);
  EXPECT_FALSE(Enabled("btnPrev"));
}

TEST_F(NavigationTest, MovingTheScrollBarShowsThatImage) {
  std::vector<TestRecord> records;
  records.reserve(8);
  // The width identifies the image: image 5 is 2 + 5 = 7 wide, which the dimensions label confirms
  // below.
  for (int i = 0; i < 8; ++i) records.push_back(PatternRecord(2 + i, 3));
  OpenWith(1, records);
  Control<QScrollBar>("sbImageSelect")->setValue(5);
  EXPECT_EQ(Shown(), 5);
  EXPECT_EQ(Text("lblImageNumber"), "Image : 5 of 7");
  EXPECT_EQ(Text("lblDimensions"), "Dimensions : 7 x 3");
  EXPECT_TRUE(Enabled("btnPrev"));
  Control<QScrollBar>("sbImageSelect")->setValue(0);
  EXPECT_EQ(Shown(), 0);
  EXPECT_FALSE(Enabled("btnPrev"));
}

TEST_F(NavigationTest, InvertBackgroundShowsTheSameImageAgain) {
  // The image before the shown one is a 0 × 0 record and the one after it holds pixels.
  TestRecord shown = PatternRecord(3, 2);
  shown.Pixels = {0, 7, 0, 0, 0, 9};
  OpenWith(1, {PatternRecord(2, 2), PatternRecord(0, 0), shown, PatternRecord(4, 4)});
  FUi.Answer("2");
  Click("btnJump");
  ASSERT_EQ(Shown(), 2);
  // Both switching on and switching off redraw the picture, and neither may set off a skip to a
  // neighbouring image.
  for (bool invert : {true, false}) {
    Control<QCheckBox>("cbInvertBackground")->setChecked(invert);
    EXPECT_EQ(Shown(), 2);
    EXPECT_EQ(Text("lblImageNumber"), "Image : 2 of 3");
    EXPECT_EQ(Text("lblDimensions"), "Dimensions : 3 x 2");
    EXPECT_EQ(FWindow->Session().Picture().Pixel(0, 1), invert ? 255 : 0);
    EXPECT_EQ(Control<QScrollBar>("sbImageSelect")->value(), 2);
  }
}

TEST_F(NavigationTest, InvertBackgroundShowsIndexZeroAsWhiteAndLeavesTheFile) {
  TestRecord record = PatternRecord(3, 2);
  // Rows are stored bottom first: 0, 7, 0 is the bottom row (y = 1) and 0, 0, 9 the top row (y =
  // 0). So the 7 is at (1, 1) and the 9 at (2, 0).
  record.Pixels = {0, 7, 0, 0, 0, 9};
  OpenWith(1, {record, PatternRecord(2, 2)});
  // Taken before the box is touched, so the last check proves that inverting changes only the
  // picture on screen.
  const Bytes before = ReadFileBytes(FLibraryPath);
  Control<QCheckBox>("cbInvertBackground")->setChecked(true);
  EXPECT_EQ(Shown(), 0);
  EXPECT_EQ(FWindow->Session().Picture().Pixel(0, 1), 255);  // bottom row, first pixel
  // Only index 0 is replaced; other indices keep their values.
  EXPECT_EQ(FWindow->Session().Picture().Pixel(1, 1), 7);
  EXPECT_EQ(FWindow->Session().Picture().Pixel(2, 0), 9);
  Control<QCheckBox>("cbInvertBackground")->setChecked(false);
  EXPECT_EQ(FWindow->Session().Picture().Pixel(0, 1), 0);
  EXPECT_EQ(ReadFileBytes(FLibraryPath), before);
}

}  // namespace
}  // namespace vorl::test
