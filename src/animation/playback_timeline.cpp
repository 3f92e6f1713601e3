/*
 * Turns clock readings into frame numbers by counting whole intervals since a start time, so
 * lateness never accumulates. Play anchors the grid at the shown frame, Advance moves along it,
 * and NextDue tells the caller when to call Advance again. Changing the loop mode or, while
 * playing, the rate re-anchors the grid at the shown frame.
 */
#include "animation/playback_timeline.h"

#include <algorithm>

#include "platform/integer_text.h"

namespace vorl {

namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

}  // namespace

int GifDelayHundredths(int framesPerSecond) {
  if (framesPerSecond <= 0) return 0;
  return static_cast<int>(RoundHalfEven(100.0 / framesPerSecond));
}

void PlaybackTimeline::Reset(int frameCount, int framesPerSecond) {
  FFrameCount = std::max(frameCount, 0);
  // At least 1, so the divisions by FFps are defined; FLoop survives a reset.
  FFps = std::clamp(framesPerSecond, kMinFramesPerSecond, kMaxFramesPerSecond);
  FFrame = 0;
  FPlaying = false;
  FStart = 0;
  FStartFrame = 0;
  FStep = 0;
}

int64_t PlaybackTimeline::DueTime(int64_t step) const {
  return FStart + step * kNanosecondsPerSecond / FFps;
}

void PlaybackTimeline::Play(int64_t now) {
  if (FFrameCount == 0) return;
  if (!FLoop && FFrame == FFrameCount - 1) FFrame = 0;
  FPlaying = true;
  FStart = now;
  FStartFrame = FFrame;
  FStep = 0;
}

void PlaybackTimeline::SetLoop(bool loop) {
  // Needs the old FStep. Without re-anchoring, step 25 of a looping 10-frame run would jump to the
  // last frame once looping is off.
  FLoop = loop;
  FStart = DueTime(FStep);
  FStartFrame = FFrame;
  FStep = 0;
}

void PlaybackTimeline::Pause() { FPlaying = false; }

void PlaybackTimeline::Step(int delta) {
  if (FFrameCount == 0) return;
  FPlaying = false;
  // The second modulo handles negative remainders: from frame 0 of 5, -1 gives 4.
  FFrame = ((FFrame + delta) % FFrameCount + FFrameCount) % FFrameCount;
}

void PlaybackTimeline::ShowFrame(int frame) {
  if (FFrameCount == 0) return;
  FPlaying = false;
  FFrame = std::clamp(frame, 0, FFrameCount - 1);
}

void PlaybackTimeline::SetFramesPerSecond(int framesPerSecond, int64_t now) {
  framesPerSecond = std::clamp(framesPerSecond, kMinFramesPerSecond, kMaxFramesPerSecond);
  if (!FPlaying) {
    FFps = framesPerSecond;
    return;
  }
  // A new grid that starts where the shown frame was due, so it is neither cut short nor shown
  // twice as long; a rate change long after that moment starts the grid at now.
  const int64_t shownSince = std::max(DueTime(FStep), now - kNanosecondsPerSecond / FFps);
  // Assigned only now because shownSince is measured at the old rate.
  FFps = framesPerSecond;
  FStart = shownSince;
  FStartFrame = FFrame;
  FStep = 0;
}

bool PlaybackTimeline::Advance(int64_t now) {
  if (!FPlaying || FFrameCount == 0 || now < FStart) return false;
  const int64_t step = (now - FStart) * FFps / kNanosecondsPerSecond;
  if (step <= FStep) return false;
  FStep = step;
  const int64_t frame = FStartFrame + step;
  const int before = FFrame;
  if (FLoop) {
    FFrame = static_cast<int>(frame % FFrameCount);
  } else if (frame >= FFrameCount - 1) {
    FFrame = FFrameCount - 1;
    FPlaying = false;
  } else {
    FFrame = static_cast<int>(frame);
  }
  // A single frame counts as changed at each new step, so the caller still redraws it.
  return FFrame != before || FFrameCount == 1;
}

int64_t PlaybackTimeline::NextDue() const {
  // The first nanosecond at which the next step has begun.
  const int64_t next = FStep + 1;
  // Rounded up, unlike DueTime: at 60 fps step 1 begins at 16,666,667 ns, and Advance at
  // 16,666,666 would still find step 0.
  return FStart + (next * kNanosecondsPerSecond + FFps - 1) / FFps;
}

}  // namespace vorl
