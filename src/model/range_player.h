#pragma once

#include <cstdint>
#include <optional>

#include "animation/animation_frames.h"
#include "animation/playback_timeline.h"
#include "platform/bitmap8.h"
#include "platform/status.h"

namespace vorl {

class ViewerModel;

// What Play Range is asked to play.
struct PlayRequest {
  int32_t First = 0;
  int32_t Last = 0;
  int FramesPerSecond = kDefaultFramesPerSecond;
};

// The range Play Range proposes: the shown image and the nine after it, within the library.
PlayRequest ProposedPlayRange(const ViewerModel& model);

// Checks a request against the open library before anything is read: a first and a last image
// within it, the first not after the last; a frame rate from 1 to 60; at least one image that is
// not an empty slot; and no more than 512 MB of pixels to hold. A refusal says which, in the
// words to show.
[[nodiscard]] Status CheckPlayRequest(const ViewerModel& model, const PlayRequest& request);

// Where the shown frame is drawn at a zoom: the canvas, and the frame's rectangle on it.
struct PlayedFrameLayout {
  int CanvasWidth = 1;  // never less than 1 × 1
  int CanvasHeight = 1;
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
};

// Play Range's player: the frames of a range of the open library laid out on one canvas (each
// at its placement from a common origin, or with Placements off each at the canvas's origin), read
// once into memory, and played on the core's timeline (a fixed grid of due times; see
// PlaybackTimeline). The views give it the time (nanoseconds of a steady clock) and draw the frame
// it shows; the window and the page play by the same rules.
class RangePlayer {
 public:
  // Invert: index 0 shown as 255, as the main view showed it when the player was opened.
  RangePlayer(const PlayRequest& request, bool invert);

  const PlayRequest& Request() const { return FRequest; }
  bool Placements() const { return FPlacements; }
  bool Invert() const { return FInvert; }

  // Lays out and reads the range's frames (again), from the model's library: playback goes on
  // from the same frame number, playing on (from now) when it was. Fails when a frame cannot be
  // read or the range holds no frame any more; the player then holds none.
  [[nodiscard]] Status Load(const ViewerModel& model, int64_t now);
  // Placements on or off: laid out and read again.
  [[nodiscard]] Status SetPlacements(bool placements, const ViewerModel& model, int64_t now);
  // Whether a change of images first..last touches the range (both ends count): the frames are
  // to be read again.
  bool Covers(int first, int last) const {
    return first <= FRequest.Last && last >= FRequest.First;
  }
  // Whether the range still lies within the model's library.
  bool FitsLibrary(const ViewerModel& model) const;

  // Playback, as the controls and keys run it.
  void Play(int64_t now) { FTimeline.Play(now); }
  void Pause() { FTimeline.Pause(); }
  // Space and the Play button: plays when paused, pauses when playing.
  void PlayOrPause(int64_t now);
  // The Left and Right keys and the < and > buttons: pauses and shows the frame before or after,
  // wrapping round.
  void Step(int delta) { FTimeline.Step(delta); }
  void SetLoop(bool loop) { FTimeline.SetLoop(loop); }
  void SetFramesPerSecond(int framesPerSecond, int64_t now);
  // Moves to the frame due at now; true when the shown frame changed (draw it again).
  bool Advance(int64_t now) { return FTimeline.Advance(now); }
  const PlaybackTimeline& Timeline() const { return FTimeline; }

  const AnimationLayout& Layout() const { return FLayout; }
  int FrameCount() const { return static_cast<int>(FLayout.Frames.size()); }
  // The shown frame (0-based), the image it shows (-1 when there is none) and its picture (null
  // when there is none).
  int Frame() const { return FTimeline.Frame(); }
  int ShownImage() const;
  const Bitmap8* FramePicture() const;
  // The canvas and the shown frame's place on it at a zoom (sizes and places rounded half to
  // even, as the main view's).
  PlayedFrameLayout Placed(float zoom) const;

 private:
  PlayRequest FRequest;
  bool FInvert = false;
  bool FPlacements = true;
  AnimationLayout FLayout;
  AnimationPictures FPictures;
  PlaybackTimeline FTimeline;
};

}  // namespace vorl
