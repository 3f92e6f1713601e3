// Zoom, positioning in the picture box, and placement editing.
#include <QCheckBox>
#include <QRadioButton>
#include <QScrollArea>
#include <optional>

#include "platform/file_faults.h"
#include "ui/picture_view.h"
#include "viewer/viewer_fixture.h"

namespace vorl::test {
namespace {

// Picture looks the view up by its object name at each call. Check sets the state directly, which
// in Qt emits toggled but not clicked, and nothing at all when the state is already the wanted
// one; Click from the fixture is used for the zoom buttons.
class ZoomTest : public ViewerTest {
 protected:
  PictureView* Picture() { return FWindow->findChild<PictureView*>("imgItem"); }
  void Check(const char* name, bool on = true) { Control<QAbstractButton>(name)->setChecked(on); }
};

TEST_F(ZoomTest, SizesRoundHalfToEven) {
  OpenWith(1, {PatternRecord(33, 21)});
  EXPECT_EQ(Picture()->size(), QSize(33, 21));
  EXPECT_FALSE(Picture()->Stretched());
  Click("rb200");
  EXPECT_EQ(Picture()->size(), QSize(66, 42));
  Click("rb50");
  EXPECT_EQ(Picture()->size(), QSize(16, 10));  // 16.5 and 10.5 go to the even neighbours
  Click("rb100");
  EXPECT_EQ(Picture()->size(), QSize(33, 21));
  EXPECT_FALSE(Picture()->Stretched());
}

TEST_F(ZoomTest, TheScrollBarDrivesTheButtonsNotTheReverse) {
  OpenWith(1, {PatternRecord(10, 10)});
  QScrollBar* zoom = Control<QScrollBar>("sbZoom");
  // Position 4 of the bar stands for 800 %, so the 10 x 10 picture becomes 80 x 80 and the
  // matching button is checked.
  zoom->setValue(4);
  EXPECT_TRUE(Control<QRadioButton>("rb800")->isChecked());
  EXPECT_EQ(FWindow->Zoom(), 8.0f);
  EXPECT_EQ(Picture()->size(), QSize(80, 80));
  Click("rb50");
  // The button changes the zoom but leaves the bar where it was, so the bar's position may differ
  // from the zoom in use.
  EXPECT_EQ(zoom->value(), 4);
  EXPECT_EQ(Picture()->size(), QSize(5, 5));
}

// Expected is half the room left in the 372 x 318 box. A picture 100 x 50 gives (372 - 100) / 2 =
// 136 and (318 - 50) / 2 = 134, and a width of 33 gives 169.5, rounded to 170. A side larger than
// the box is placed at 0, not at a negative position.
struct CentreCase {
  int Width, Height;
  QPoint Expected;
};

class CentreTest : public ZoomTest, public ::testing::WithParamInterface<CentreCase> {};

TEST_P(CentreTest, CentresInTheBox) {
  OpenWith(1, {PatternRecord(static_cast<uint16_t>(GetParam().Width),
                             static_cast<uint16_t>(GetParam().Height))});
  // The expected positions are worked out from this box size, so the test stops here if the layout
  // has changed.
  ASSERT_EQ(FWindow->findChild<QScrollArea*>("sbImage")->size(), QSize(372, 318));
  Check("cbAutoCentre");
  EXPECT_EQ(Picture()->pos(), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CentreTest,
                         ::testing::Values(CentreCase{100, 50, {136, 134}},
                                           CentreCase{33, 50, {170, 134}},
                                           CentreCase{400, 50, {0, 134}},
                                           CentreCase{100, 400, {136, 0}}));

TEST_F(ZoomTest, PlacementsDisplaceFromTheOriginScaledByTheZoom) {
  OpenWith(1, {PatternRecord(10, 10, 1, -20, -75), PatternRecord(10, 10, 1, 3, 0),
               PatternRecord(10, 10, 1, 5, 0)});
  EXPECT_EQ(Picture()->pos(), QPoint(0, 0));  // neither box: top left, whatever the placement
  Check("cbApplyPlacements");
  // The origin is at (150, 150): 150 - 20 = 130 and 150 - 75 = 75. At 200 % the displacement
  // doubles but the origin stays, which gives 150 - 40 = 110 and 150 - 150 = 0 below.
  EXPECT_EQ(Picture()->pos(), QPoint(130, 75));
  Click("rb200");
  EXPECT_EQ(Picture()->pos(), QPoint(110, 0));
  Click("rb50");
  Click("btnNext");
  EXPECT_EQ(Picture()->pos().x(), 152);  // 1.5 rounds to 2
  Click("btnNext");
  EXPECT_EQ(Picture()->pos().x(), 152);  // 2.5 rounds to 2
}

TEST_F(ZoomTest, AutoCentreAndApplyPlacementsExcludeEachOther) {
  OpenWith(1, {PatternRecord(10, 10)});
  Check("cbApplyPlacements");
  Check("cbAutoCentre");
  EXPECT_FALSE(Control<QCheckBox>("cbApplyPlacements")->isChecked());
  Check("cbApplyPlacements");
  EXPECT_FALSE(Control<QCheckBox>("cbAutoCentre")->isChecked());
  // Clearing one box does not check the other, so both can be off.
  Check("cbApplyPlacements", false);
  EXPECT_FALSE(Control<QCheckBox>("cbAutoCentre")->isChecked());
}

// Low and High are the field's 16 bits, low byte first. 300 is 0x012C, so 2C 01; 70000 wraps to
// 70000 - 65536 = 4464, which is 0x1170, so 70 11. An Answer without a value cancels the prompt,
// and then, as for the text 12a, the field keeps its old number: 12 for X, or -3 as FD FF for Y.
struct EditCase {
  const char* Name;
  const char* Button;
  std::optional<QString> Answer;
  uint8_t Low, High;  // bytes expected at the field
};

class PlacementEditTest : public ZoomTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(PlacementEditTest, WritesExactlyTwoBytes) {
  const EditCase& c = GetParam();
  // Compared as a std::string, since comparing two char pointers would compare addresses and not
  // the text.
  const bool isX = std::string(c.Button) == "sbEditX";
  OpenWith(2, {PatternRecord(4, 4, 1, 12, -3), PatternRecord(2, 2)});
  const Bytes before = ReadFileBytes(FLibraryPath);
  if (c.Answer)
    FUi.Answer(*c.Answer);
  else
    FUi.Cancel();
  Click(c.Button);
  EXPECT_EQ(FUi.InputPrompts.back(), "Edit: Please enter the new value");
  FWindow.reset();  // closes the library
  Bytes after = ReadFileBytes(FLibraryPath);
  // X lies four bytes and Y six bytes after offset 1084, so the fields begin at 1088 and 1090.
  const size_t field = 1084 + (isX ? 4 : 6);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[field], c.Low);
  EXPECT_EQ(after[field + 1], c.High);
  // The two old bytes are put back so that one comparison covers the rest of the file.
  after[field] = before[field];
  after[field + 1] = before[field + 1];
  EXPECT_EQ(after, before);  // nothing else changed
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementEditTest,
    ::testing::Values(EditCase{"x300", "sbEditX", QString("300"), 0x2C, 0x01},
                      EditCase{"xMinus1", "sbEditX", QString("-1"), 0xFF, 0xFF},
                      EditCase{"x70000", "sbEditX", QString("70000"), 0x70, 0x11},
                      EditCase{"xCancelRewritesTheSame", "sbEditX", std::nullopt, 12, 0},
                      EditCase{"xText", "sbEditX", QString("12a"), 12, 0},
                      EditCase{"y300", "sbEditY", QString("300"), 0x2C, 0x01},
                      EditCase{"yCancel", "sbEditY", std::nullopt, 0xFD, 0xFF}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ZoomTest, PlacementEditShowsTheStoredValue) {
  OpenWith(1, {PatternRecord(4, 4)});
  FUi.Answer("70000");
  Click("sbEditX");
  EXPECT_EQ(Text("lbl1"), "Placement X : 4464");
  // The value wraps into the signed 16-bit range: -40000 + 65536 = 25536. The label and the index
  // must both show the wrapped number, not the one typed.
  FUi.Answer("-40000");
  Click("sbEditY");
  EXPECT_EQ(Text("lbl2"), "Placement Y : 25536");
  EXPECT_EQ(FWindow->Session().Index().PlacementY[1], 25536);
}

TEST_F(ZoomTest, AFailedPlacementWriteIsReportedAndChangesNothing) {
  OpenWith(1, {PatternRecord(4, 4, 1, 7, 8)});
  const Bytes before = ReadFileBytes(FLibraryPath);
  FUi.Answer("300");
  // Armed only after the library has been made and opened, so that the fault meets the write of
  // the edit.
  FileFaults::Arm(FileOp::Write, 1);
  Click("sbEditX");
  // Disarmed before the first ASSERT, which would leave the test at once on failure and keep the
  // fault armed for later tests.
  FileFaults::Disarm();
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Kind, ScriptedUiServices::MessageKind::Error);
  EXPECT_TRUE(FUi.Messages[0].Text.contains(QString::fromStdString(FLibraryPath)));
  // The label, the index in memory and the file must all still agree on the old value.
  EXPECT_EQ(Text("lbl1"), "Placement X : 7");
  EXPECT_EQ(FWindow->Session().Index().PlacementX[1], 7);
  EXPECT_EQ(ReadFileBytes(FLibraryPath), before);
}

}  // namespace
}  // namespace vorl::test
