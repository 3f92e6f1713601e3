#include "animation/playback_timeline.h"

#include <gtest/gtest.h>

namespace vorl {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

TEST(PlaybackTimeline, GifDelayIsHundredthsRoundedHalfToEven) {
  const int cases[][2] = {{1, 100}, {3, 33}, {6, 17}, {7, 14}, {8, 12},
                          {10, 10}, {12, 8}, {40, 2}, {60, 2}};
  for (const auto& c : cases) EXPECT_EQ(GifDelayHundredths(c[0]), c[1]) << c[0] << " fps";
}

TEST(PlaybackTimeline, FramesFallOnAFixedGridSoALateTimerDoesNotDelayTheRest) {
  PlaybackTimeline timeline;
  timeline.Reset(10, 60);
  const int64_t start = 5 * kSecond;
  timeline.Play(start);
  EXPECT_TRUE(timeline.Playing());
  EXPECT_EQ(timeline.Frame(), 0);
  // Frame k is due at start + k / 60 s, rounded up to whole nanoseconds.
  EXPECT_EQ(timeline.NextDue(), start + 16'666'667);
  EXPECT_FALSE(timeline.Advance(start + 16'666'666));
  EXPECT_TRUE(timeline.Advance(start + 16'666'667));
  EXPECT_EQ(timeline.Frame(), 1);
  EXPECT_EQ(timeline.NextDue(), start + 33'333'334);

  // A tick 5 ms late shows frame 2, and frame 3 is still due on the grid, not 5 ms later.
  EXPECT_TRUE(timeline.Advance(start + 33'333'334 + 5'000'000));
  EXPECT_EQ(timeline.Frame(), 2);
  EXPECT_EQ(timeline.NextDue(), start + kSecond / 20);
  // A tick more than an interval late skips the frame it missed rather than pushing all back.
  EXPECT_TRUE(timeline.Advance(start + 5 * kSecond / 60 + 1));
  EXPECT_EQ(timeline.Frame(), 5);
  EXPECT_EQ(timeline.Step(), 5);

  // Looping wraps: after 600 steps (10 s) the ten frames went round 60 times.
  EXPECT_TRUE(timeline.Advance(start + 10 * kSecond + 3));
  EXPECT_EQ(timeline.Step(), 600);
  EXPECT_EQ(timeline.Frame(), 0);
  EXPECT_TRUE(timeline.Playing());
}

TEST(PlaybackTimeline, WithoutLoopPlaybackStopsOnTheLastFrameAndPlayStartsAgain) {
  PlaybackTimeline timeline;
  timeline.Reset(4, 10);
  timeline.SetLoop(false);
  timeline.Play(0);
  EXPECT_TRUE(timeline.Advance(kSecond / 10 * 2));
  EXPECT_EQ(timeline.Frame(), 2);
  EXPECT_TRUE(timeline.Advance(kSecond * 7));
  EXPECT_EQ(timeline.Frame(), 3);
  EXPECT_FALSE(timeline.Playing());
  EXPECT_FALSE(timeline.Advance(kSecond * 8));

  timeline.Play(kSecond * 9);
  EXPECT_EQ(timeline.Frame(), 0);
  EXPECT_TRUE(timeline.Playing());
}

TEST(PlaybackTimeline, StepsPauseAndWrapAtBothEnds) {
  PlaybackTimeline timeline;
  timeline.Reset(3, 10);
  timeline.Play(0);
  timeline.Step(-1);
  EXPECT_FALSE(timeline.Playing());
  EXPECT_EQ(timeline.Frame(), 2);
  timeline.Step(1);
  EXPECT_EQ(timeline.Frame(), 0);
  timeline.Step(4);
  EXPECT_EQ(timeline.Frame(), 1);
  EXPECT_FALSE(timeline.Advance(kSecond));  // paused: time does not move it

  PlaybackTimeline none;
  none.Reset(0, 10);
  none.Play(0);
  none.Step(1);
  EXPECT_FALSE(none.Playing());
  EXPECT_EQ(none.Frame(), 0);
}

TEST(PlaybackTimeline, ARateChangeWhilePlayingKeepsTheShownFramesDueTime) {
  PlaybackTimeline timeline;
  timeline.Reset(100, 10);
  timeline.Play(0);
  ASSERT_TRUE(timeline.Advance(kSecond / 10 * 3 + 20'000'000));  // frame 3, due at 300 ms
  ASSERT_EQ(timeline.Frame(), 3);
  timeline.SetFramesPerSecond(50, kSecond / 10 * 3 + 20'000'000);
  EXPECT_EQ(timeline.FramesPerSecond(), 50);
  // The next frame comes one new interval (20 ms) after frame 3 was due, at 320 ms.
  EXPECT_EQ(timeline.NextDue(), kSecond / 10 * 3 + 20'000'000);
  EXPECT_TRUE(timeline.Advance(kSecond / 10 * 3 + 20'000'000));
  EXPECT_EQ(timeline.Frame(), 4);

  timeline.SetFramesPerSecond(500, 0);  // rates outside 1 to 60 are held to them
  EXPECT_EQ(timeline.FramesPerSecond(), 60);
  timeline.SetFramesPerSecond(0, 0);
  EXPECT_EQ(timeline.FramesPerSecond(), 1);
}

}  // namespace
}  // namespace vorl
