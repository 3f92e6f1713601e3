// Where the picture stands in its box, as a table: zoom × Auto Centre × Apply Placements × box
// sizes, including placements that would put it left of or above the box, where the canvas grows
// instead so that all of it can be scrolled to.
#include <limits>

#include "model/picture_layout.h"
#include "model_fixture.h"

namespace vorl::test {
namespace {

struct LayoutCase {
  const char* Name;
  LayoutRequest Request;
  PictureLayout Expected;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.Name; }

// The window's scroll box at its design size (372 × 318 outside, 368 × 314 inside its frame).
LayoutRequest Box(int width, int height, float zoom, bool centre, bool placements, int x = 0,
                  int y = 0) {
  LayoutRequest request;
  request.PictureWidth = width;
  request.PictureHeight = height;
  request.Zoom = zoom;
  request.AutoCentre = centre;
  request.ApplyPlacements = placements;
  request.PlacementX = x;
  request.PlacementY = y;
  request.BoxWidth = 372;
  request.BoxHeight = 318;
  request.ViewportWidth = 368;
  request.ViewportHeight = 314;
  return request;
}

// The same in a box of another size (its viewport 4 pixels smaller each way, as inside a frame).
LayoutRequest InBox(LayoutRequest request, int width, int height) {
  request.BoxWidth = width;
  request.BoxHeight = height;
  request.ViewportWidth = width - 4;
  request.ViewportHeight = height - 4;
  return request;
}

// Width, Height, Stretched, Left, Top, CanvasWidth, CanvasHeight, OriginX, OriginY.
class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, PlacesThePictureWhereTheRuleSays) {
  const PictureLayout got = LayOutPicture(GetParam().Request);
  const PictureLayout& want = GetParam().Expected;
  EXPECT_EQ(got.Width, want.Width);
  EXPECT_EQ(got.Height, want.Height);
  EXPECT_EQ(got.Stretched, want.Stretched);
  EXPECT_EQ(got.Left, want.Left);
  EXPECT_EQ(got.Top, want.Top);
  EXPECT_EQ(got.CanvasWidth, want.CanvasWidth);
  EXPECT_EQ(got.CanvasHeight, want.CanvasHeight);
  EXPECT_EQ(got.OriginX, want.OriginX);
  EXPECT_EQ(got.OriginY, want.OriginY);
  // Every pixel of the picture lies on the canvas, so scrolling reaches all of it.
  EXPECT_GE(got.Left, 0);
  EXPECT_GE(got.Top, 0);
  EXPECT_LE(got.Left + got.Width, got.CanvasWidth);
  EXPECT_LE(got.Top + got.Height, got.CanvasHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutTest,
    ::testing::Values(
        // Sizes: Round(size × zoom), half to even; the picture's own size at 100 %.
        LayoutCase{"natural", Box(33, 21, 1, false, false), {33, 21, false, 0, 0, 368, 314, 0, 0}},
        LayoutCase{"zoom200", Box(33, 21, 2, false, false), {66, 42, true, 0, 0, 368, 314, 0, 0}},
        LayoutCase{"zoom50HalvesToEven",
                   Box(33, 21, 0.5f, false, false),
                   {16, 10, true, 0, 0, 368, 314, 0, 0}},
        LayoutCase{
            "zoom800", Box(100, 50, 8, false, false), {800, 400, true, 0, 0, 800, 400, 0, 0}},
        // Neither box: the top left, whatever the placement.
        LayoutCase{"topLeftIgnoresThePlacement",
                   Box(10, 10, 1, false, false, -20, -75),
                   {10, 10, false, 0, 0, 368, 314, 0, 0}},
        // Auto Centre in the box's outer size; at 0 where the picture is not smaller.
        LayoutCase{
            "centred", Box(100, 50, 1, true, false), {100, 50, false, 136, 134, 368, 314, 0, 0}},
        LayoutCase{"centredOddWidth",
                   Box(33, 50, 1, true, false),
                   {33, 50, false, 170, 134, 368, 314, 0, 0}},
        LayoutCase{"centredTooWide",
                   Box(400, 50, 1, true, false),
                   {400, 50, false, 0, 134, 400, 314, 0, 0}},
        LayoutCase{"centredTooHigh",
                   Box(100, 400, 1, true, false),
                   {100, 400, false, 136, 0, 368, 400, 0, 0}},
        LayoutCase{"centredAt200",
                   Box(100, 50, 2, true, false),
                   {200, 100, true, 86, 109, 368, 314, 0, 0}},
        // Apply Placements: the origin 150 pixels in, plus the placement × zoom, rounded half to
        // even (3 × 0.5 = 1.5 gives 2, and so does 5 × 0.5 = 2.5).
        LayoutCase{"placement",
                   Box(10, 10, 1, false, true, -20, -75),
                   {10, 10, false, 130, 75, 368, 314, 0, 0}},
        LayoutCase{"placementAt200",
                   Box(10, 10, 2, false, true, -20, -75),
                   {20, 20, true, 110, 0, 368, 314, 0, 0}},
        LayoutCase{"placementAt50RoundsUp",
                   Box(10, 10, 0.5f, false, true, 3, 0),
                   {5, 5, true, 152, 150, 368, 314, 0, 0}},
        LayoutCase{"placementAt50RoundsDown",
                   Box(10, 10, 0.5f, false, true, 5, 0),
                   {5, 5, true, 152, 150, 368, 314, 0, 0}},
        LayoutCase{"placementBeyondTheBox",
                   Box(40, 30, 2, false, true, 200, 150),
                   {80, 60, true, 550, 450, 630, 510, 0, 0}},
        // A placement that reaches past the box's corner: the canvas grows left (up) by as much,
        // the picture stands at 0 on it, and the box's own corner lies at the origin.
        LayoutCase{"negativePlacementAt200",
                   Box(40, 30, 2, false, true, -100, -90),
                   {80, 60, true, 0, 0, 418, 344, 50, 30}},
        LayoutCase{"negativePlacementAt800",
                   Box(10, 10, 8, false, true, -40, 3),
                   {80, 80, true, 0, 174, 538, 314, 170, 0}},
        LayoutCase{"negativePlacementAt100",
                   Box(200, 10, 1, false, true, -151, -150),
                   {200, 10, false, 0, 0, 369, 314, 1, 0}},
        LayoutCase{"aPictureWhollyLeftOfTheBox",
                   Box(10, 10, 4, false, true, -300, 0),
                   {40, 40, true, 0, 150, 1418, 314, 1050, 0}},
        // Other boxes: a small one the picture overfills on one side, a large one.
        LayoutCase{"centredInASmallBox",
                   InBox(Box(60, 20, 2, true, false), 100, 80),
                   {120, 40, true, 0, 20, 120, 76, 0, 0}},
        LayoutCase{"placementInASmallBox",
                   InBox(Box(10, 10, 1, false, true, 5, -5), 100, 80),
                   {10, 10, false, 155, 145, 165, 155, 0, 0}},
        LayoutCase{"negativePlacementInALargeBox",
                   InBox(Box(40, 30, 2, false, true, -100, -90), 1000, 800),
                   {80, 60, true, 0, 0, 1046, 826, 50, 30}},
        // 1001 / 2 = 500.5 rounds to 500.
        LayoutCase{"centredInALargeBoxAt50",
                   InBox(Box(33, 21, 0.5f, true, false), 1001, 800),
                   {16, 10, true, 492, 395, 997, 796, 0, 0}},
        // Nothing to show: an empty picture at its place.
        LayoutCase{
            "emptyPicture", Box(0, 0, 2, true, false), {0, 0, true, 186, 159, 368, 314, 0, 0}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The model lays out its shown picture with its own options and the shown record's placement;
// Auto Centre and Apply Placements exclude each other.
TEST_F(ModelTest, TheModelLaysOutTheShownPictureWithItsOptions) {
  OpenWith(1, {PatternRecord(10, 10, 1, -20, -75), PatternRecord(10, 10, 1, 3, 0)});
  FModel.SetApplyPlacements(true);
  EXPECT_EQ(FHeard.Take(), std::vector<std::string>{"options"});
  PictureLayout layout = FModel.Layout(372, 318, 368, 314);
  EXPECT_EQ(layout.Left, 130);
  EXPECT_EQ(layout.Top, 75);
  FModel.SetZoom(2.0f);
  layout = FModel.Layout(372, 318, 368, 314);
  EXPECT_EQ(layout.Left, 110);
  EXPECT_EQ(layout.Top, 0);
  FModel.SetAutoCentre(true);
  EXPECT_FALSE(FModel.ApplyPlacements());
  layout = FModel.Layout(372, 318, 368, 314);
  EXPECT_EQ(layout.Left, 176);
  FModel.SetApplyPlacements(true);
  EXPECT_FALSE(FModel.AutoCentre());
  FModel.SetApplyPlacements(false);
  EXPECT_FALSE(FModel.AutoCentre());
  FModel.Next();
  FModel.SetApplyPlacements(true);
  FModel.SetZoom(0.5f);
  EXPECT_EQ(FModel.Layout(372, 318, 368, 314).Left, 152);
}

// A stored zoom of 0 (a missing setting), a negative one or one that is not a number shows the
// picture at 100 %.
TEST_F(ModelTest, AZoomThatIsNoFactorIsTakenAsOne) {
  OpenWith(1, {PatternRecord(33, 21)});
  for (const float factor : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity()}) {
    FModel.SetZoom(4.0f);
    FModel.SetZoom(factor);
    EXPECT_EQ(FModel.Zoom(), 1.0f) << factor;
    EXPECT_EQ(FModel.Layout(372, 318, 368, 314).Width, 33) << factor;
  }
  FModel.SetZoom(3.0f);  // a factor without a button stays in use
  EXPECT_EQ(FModel.Layout(372, 318, 368, 314).Width, 99);
}

}  // namespace
}  // namespace vorl::test
