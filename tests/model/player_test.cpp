// Play Range's player: the checks of what is asked, the frames of a range and their layout at a
// zoom, and playback on the core's timeline (the frame due at a time, pause, step, loop, rate).
#include "model/range_player.h"
#include "model_fixture.h"

namespace vorl::test {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

class PlayerTest : public ModelTest {
 protected:
  // Five images: two frames with placements, an empty slot, two more frames.
  void SetUp() override {
    OpenWith(1, {PatternRecord(4, 3, 1, -2, 0), PatternRecord(2, 2, 5, 3, 4), PatternRecord(1, 1),
                 PatternRecord(3, 1, 7, 0, -1), PatternRecord(2, 5, 9)});
  }
};

struct RequestCase {
  const char* Name;
  PlayRequest Request;
  const char* Refusal;  // empty: accepted
};

class PlayRequestTest : public PlayerTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(PlayRequestTest, IsCheckedBeforeAnythingIsRead) {
  const Status checked = CheckPlayRequest(FModel, GetParam().Request);
  EXPECT_EQ(checked.Message(), GetParam().Refusal);
  EXPECT_EQ(checked.IsOk(), std::string(GetParam().Refusal).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayRequestTest,
    ::testing::Values(
        RequestCase{"whole", {0, 4, 10}, ""}, RequestCase{"oneFrame", {4, 4, 60}, ""},
        RequestCase{
            "negativeFirst",
            {-1, 4, 10},
            "Please give a first and a last image from 0 to 4, the first not after the last."},
        RequestCase{
            "pastTheEnd",
            {0, 5, 10},
            "Please give a first and a last image from 0 to 4, the first not after the last."},
        RequestCase{
            "backwards",
            {3, 2, 10},
            "Please give a first and a last image from 0 to 4, the first not after the last."},
        RequestCase{"tooSlow", {0, 4, 0}, "Frames per second must be from 1 to 60."},
        RequestCase{"tooFast", {0, 4, 61}, "Frames per second must be from 1 to 60."},
        RequestCase{"onlyAnEmptySlot",
                    {2, 2, 10},
                    "Images 2 to 2 are all empty slots; there is nothing to play."}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PlayerTest, ProposesTheShownImageAndTheNineAfterIt) {
  FModel.Next();
  const PlayRequest proposed = ProposedPlayRange(FModel);
  EXPECT_EQ(proposed.First, 1);
  EXPECT_EQ(proposed.Last, 4);
  EXPECT_EQ(proposed.FramesPerSecond, kDefaultFramesPerSecond);
}

// The frames stand at their placements from one origin, on a canvas that holds them all; empty
// slots are no frames. At a zoom, sizes and places scale, rounded half to even.
TEST_F(PlayerTest, LaysTheFramesOutByTheirPlacementsAtTheZoom) {
  RangePlayer player({0, 4, 10}, false);
  ASSERT_TRUE(player.Load(FModel, 0));
  EXPECT_EQ(player.FrameCount(), 4);
  EXPECT_EQ(player.ShownImage(), 0);
  // x from -2 (image 0) to 3 + 2 = 5 (image 1), y from -1 (image 3) to 4 + 2 = 6 (image 1).
  EXPECT_EQ(player.Layout().CanvasWidth, 7);
  EXPECT_EQ(player.Layout().CanvasHeight, 7);
  PlayedFrameLayout placed = player.Placed(2.0f);
  EXPECT_EQ(placed.CanvasWidth, 14);
  EXPECT_EQ(placed.CanvasHeight, 14);
  EXPECT_EQ(placed.X, 0);
  EXPECT_EQ(placed.Y, 2);
  EXPECT_EQ(placed.Width, 8);
  EXPECT_EQ(placed.Height, 6);
  ASSERT_NE(player.FramePicture(), nullptr);
  EXPECT_EQ(player.FramePicture()->Width(), 4);
  player.Step(1);
  placed = player.Placed(0.5f);
  EXPECT_EQ(placed.X, 2);  // 5 × 0.5 = 2.5 gives 2
  EXPECT_EQ(placed.Width, 1);
  // Placements off: every frame at the canvas's origin, the canvas as large as the largest.
  ASSERT_TRUE(player.SetPlacements(false, FModel, 0));
  EXPECT_EQ(player.Layout().CanvasWidth, 4);
  EXPECT_EQ(player.Layout().CanvasHeight, 5);
  EXPECT_EQ(player.Frame(), 1);  // playback goes on from the same frame
  EXPECT_EQ(player.Placed(1.0f).X, 0);
}

// Frames fall on a fixed grid of due times from the start: the frame due at a time, looping or
// stopping on the last frame.
TEST_F(PlayerTest, PlaysTheFrameDueAtEachTime) {
  RangePlayer player({0, 4, 10}, false);
  ASSERT_TRUE(player.Load(FModel, 0));
  player.Play(0);
  EXPECT_FALSE(player.Advance(kSecond / 20));
  EXPECT_TRUE(player.Advance(kSecond / 10));
  EXPECT_EQ(player.ShownImage(), 1);
  EXPECT_TRUE(player.Advance(kSecond * 3 / 10));  // a late tick skips the frame it missed
  EXPECT_EQ(player.ShownImage(), 4);
  EXPECT_TRUE(player.Advance(kSecond * 4 / 10));  // and loops round
  EXPECT_EQ(player.Frame(), 0);

  player.SetLoop(false);
  EXPECT_TRUE(player.Advance(kSecond * 10));
  EXPECT_EQ(player.Frame(), 3);
  EXPECT_FALSE(player.Timeline().Playing());  // ended on the last frame
  player.PlayOrPause(kSecond * 11);           // an ended range starts again from its first frame
  EXPECT_TRUE(player.Timeline().Playing());
  EXPECT_EQ(player.Frame(), 0);
  player.PlayOrPause(kSecond * 11);
  EXPECT_FALSE(player.Timeline().Playing());
  player.Step(-1);  // wraps round
  EXPECT_EQ(player.Frame(), 3);

  player.Play(kSecond * 20);
  player.SetFramesPerSecond(20, kSecond * 20);
  EXPECT_EQ(player.Request().FramesPerSecond, 20);
  EXPECT_EQ(player.Frame(), 0);  // the last did not loop: played again from the first
  EXPECT_TRUE(player.Advance(kSecond * 20 + kSecond / 20));
  EXPECT_EQ(player.Frame(), 1);
}

// The frames are read again when images of the range change, playing on; a range no longer in the
// library (or with no frame left) holds nothing.
TEST_F(PlayerTest, ReadsTheFramesAgainAndFollowsTheLibrary) {
  RangePlayer player({1, 3, 10}, true);
  ASSERT_TRUE(player.Load(FModel, 0));
  EXPECT_TRUE(player.Covers(3, 9));
  EXPECT_TRUE(player.Covers(0, 1));
  EXPECT_FALSE(player.Covers(4, 4));
  EXPECT_EQ(player.FramePicture()->Pixel(0, 1), 5);  // index 0 only turns white
  player.Play(0);
  ASSERT_TRUE(player.Advance(kSecond / 10));
  ASSERT_TRUE(FModel.EditPlacement(PlacementAxis::X, 0).Written);  // image 0: outside the range
  FModel.Jump(1);
  ASSERT_TRUE(FModel.EditPlacement(PlacementAxis::Y, 0).Written);
  ASSERT_TRUE(player.Load(FModel, kSecond));
  EXPECT_TRUE(player.Timeline().Playing());
  EXPECT_EQ(player.Frame(), 1);
  EXPECT_EQ(player.Layout().Frames[0].Y, 1);  // image 1 now at 0, above it image 3 at -1

  FModel.Close();
  EXPECT_FALSE(player.FitsLibrary(FModel));
  EXPECT_FALSE(player.Load(FModel, kSecond));
  EXPECT_EQ(player.FrameCount(), 0);
  EXPECT_EQ(player.ShownImage(), -1);
  EXPECT_EQ(player.FramePicture(), nullptr);
}

}  // namespace
}  // namespace vorl::test
