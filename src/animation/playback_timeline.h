#pragma once

#include <cstdint>

namespace vorl {

inline constexpr int kMinFramesPerSecond = 1;
inline constexpr int kMaxFramesPerSecond = 60;
inline constexpr int kDefaultFramesPerSecond = 10;

// A GIF frame's delay for a frame rate: 100 / fps hundredths of a second, rounded to the nearest
// whole number, an exact half to the even one.
int GifDelayHundredths(int framesPerSecond);

// When each frame of a playing animation is due. Frames fall on a fixed grid of due times counted
// from the moment playback started (start + k / fps seconds, in whole nanoseconds), never from the
// moment the previous frame happened to be shown, so a late timer does not delay every frame after
// it: the mean interval stays the frame rate's, and a frame more than one interval late is
// skipped rather than pushing the rest back. Times are nanoseconds of a steady clock, given by the
// caller, so the model needs no clock of its own.
class PlaybackTimeline {
 public:
  // frameCount frames, showing frame 0, paused.
  void Reset(int frameCount, int framesPerSecond);

  int FrameCount() const { return FFrameCount; }
  int Frame() const { return FFrame; }
  int FramesPerSecond() const { return FFps; }
  bool Playing() const { return FPlaying; }
  bool Loop() const { return FLoop; }
  // While playing, the grid goes on from the shown frame, so it does not jump.
  void SetLoop(bool loop);

  // Starts playing from the shown frame; from frame 0 when the shown one is the last and the
  // animation does not loop.
  void Play(int64_t now);
  void Pause();
  // Pauses and shows the frame delta frames on, wrapping around at either end.
  void Step(int delta);
  void ShowFrame(int frame);
  // A new rate; while playing, the shown frame keeps the time it was due and the next one comes
  // one new interval after it.
  void SetFramesPerSecond(int framesPerSecond, int64_t now);

  // Moves to the frame due at now. Returns true when the shown frame changed. Without loop,
  // playback stops on the last frame.
  bool Advance(int64_t now);
  // When the next frame is due (meaningful while playing).
  int64_t NextDue() const;
  // The step of the grid the shown frame belongs to, counted from the start of this run of
  // playback, and the time it was due: for measuring how steady playback is.
  int64_t Step() const { return FStep; }
  int64_t DueTime(int64_t step) const;

 private:
  int FFrameCount = 0;
  int FFps = kDefaultFramesPerSecond;
  int FFrame = 0;
  bool FPlaying = false;
  bool FLoop = true;
  int64_t FStart = 0;  // when step 0 of this run was due
  int FStartFrame = 0;
  int64_t FStep = 0;
};

}  // namespace vorl
