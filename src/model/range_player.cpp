/*
 * Decides which range may be played, then keeps its frames in memory and hands a view the one that
 * is due. A request is proposed from the shown image and checked against the index; Load turns it
 * into a layout and its pictures, and the timeline supplies the frame number that indexes both.
 * Layout, pictures and the timeline's frame count have to change together, so reloading goes
 * through Load. Until a Load has succeeded there is no frame, and the accessors answer with -1,
 * null or an empty rectangle.
 */
#include "model/range_player.h"

#include <algorithm>
#include <string>
#include <utility>

#include "model/picture_layout.h"
#include "model/viewer_model.h"

namespace vorl {

namespace {

// A range of a few hundred large frames fits; one that would take more memory than this is
// refused instead of making the program swap.
constexpr int64_t kBytesPerMegabyte = int64_t{1024} * 1024;
constexpr int64_t kMaxPlayedPixelBytes = 512 * kBytesPerMegabyte;
constexpr int kDefaultFramesAfterShown = 9;

std::string AllEmptyText(const PlayRequest& request) {
  return "Images " + std::to_string(request.First) + " to " + std::to_string(request.Last) +
         " are all empty slots; there is nothing to play.";
}

}  // namespace

PlayRequest ProposedPlayRange(const ViewerModel& model) {
  PlayRequest request;
  request.First = std::max(model.Current() - 1, 0);
  // The range stops at the last image: with Current() at 96 and LastIndex() at 99 it is 95 to 99.
  // The inner max keeps Last from falling before First when LastIndex() is lower.
  request.Last = std::min(request.First + kDefaultFramesAfterShown,
                          std::max(model.LastIndex(), request.First));
  return request;
}

Status CheckPlayRequest(const ViewerModel& model, const PlayRequest& request) {
  if (!model.HasLibrary()) return Status(StatusCode::Refused, "");
  const int lastIndex = model.LastIndex();
  if (request.First < 0 || request.Last > lastIndex || request.Last < request.First) {
    return Status(StatusCode::Refused, "Please give a first and a last image from 0 to " +
                                           std::to_string(lastIndex) +
                                           ", the first not after the last.");
  }
  if (request.FramesPerSecond < kMinFramesPerSecond ||
      request.FramesPerSecond > kMaxFramesPerSecond) {
    return Status(StatusCode::Refused, "Frames per second must be from 1 to 60.");
  }
  // Laid out from the index only to be measured: the frames themselves are loaded later, by Load.
  const AnimationLayout layout = LayOutAnimation(model.Index(), request.First, request.Last, true);
  if (layout.Frames.empty()) return Status(StatusCode::Refused, AllEmptyText(request));
  if (layout.PixelBytes() > kMaxPlayedPixelBytes) {
    return Status(StatusCode::TooLarge,
                  "Images " + std::to_string(request.First) + " to " +
                      std::to_string(request.Last) + " hold " +
                      std::to_string(layout.PixelBytes() / kBytesPerMegabyte) +
                      " MB of pixels, more than can be played at once. Please play a shorter "
                      "range.");
  }
  return Status::Ok();
}

RangePlayer::RangePlayer(const PlayRequest& request, bool invert)
    : FRequest(request), FInvert(invert) {
  FTimeline.Reset(0, request.FramesPerSecond);
}

bool RangePlayer::FitsLibrary(const ViewerModel& model) const {
  // Comparing Last is enough for a request that passed CheckPlayRequest, since First is then
  // neither negative nor after it.
  return model.HasLibrary() && FRequest.Last <= model.LastIndex();
}

Status RangePlayer::Load(const ViewerModel& model, int64_t now) {
  // Kept aside so that the frame, the loop setting and the playing state can be put back after the
  // Reset below.
  const bool playing = FTimeline.Playing();
  const int frame = FTimeline.Frame();
  const bool loop = FTimeline.Loop();
  FTimeline.Pause();
  AnimationLayout layout;
  AnimationPictures pictures;
  // Stands when the range no longer fits the library, so that this case also ends in the clearing
  // below.
  Status status = Status(StatusCode::Refused, "");
  if (FitsLibrary(model)) {
    layout = LayOutAnimation(model.Index(), FRequest.First, FRequest.Last, FPlacements);
    status = LoadAnimationFrames(model.Library(), model.LibraryType(), model.Index(), layout,
                                 FInvert, pictures);
    if (status && layout.Frames.empty())
      status = Status(StatusCode::Refused, AllEmptyText(FRequest));
  }
  FLayout = std::move(layout);
  FPictures = std::move(pictures);
  if (!status) {
    FLayout = {};
    FPictures = {};
  }
  // FrameCount() reads FLayout, so this has to come after the new layout is in place or cleared.
  FTimeline.Reset(FrameCount(), FTimeline.FramesPerSecond());
  FTimeline.SetLoop(loop);
  FTimeline.ShowFrame(frame);
  if (playing && status) FTimeline.Play(now);
  return status;
}

Status RangePlayer::SetPlacements(bool placements, const ViewerModel& model, int64_t now) {
  FPlacements = placements;
  return Load(model, now);
}

void RangePlayer::PlayOrPause(int64_t now) {
  if (FTimeline.Playing()) {
    FTimeline.Pause();
  } else {
    FTimeline.Play(now);  // an ended range that does not loop starts again
  }
}

void RangePlayer::SetFramesPerSecond(int framesPerSecond, int64_t now) {
  FTimeline.SetFramesPerSecond(framesPerSecond, now);
  // Read back from the timeline, so that the request holds the rate the timeline reports rather
  // than the argument.
  FRequest.FramesPerSecond = FTimeline.FramesPerSecond();
}

int RangePlayer::ShownImage() const {
  if (FLayout.Frames.empty()) return -1;
  return FLayout.Frames[size_t(FTimeline.Frame())].Image;
}

const Bitmap8* RangePlayer::FramePicture() const {
  if (FLayout.Frames.empty()) return nullptr;
  // Pictures are found by the same index as the layout's frames, so the two lists have to stay
  // parallel.
  return &FPictures.Frames[size_t(FTimeline.Frame())];
}

PlayedFrameLayout RangePlayer::Placed(float zoom) const {
  PlayedFrameLayout placed;
  // A small canvas can round to nothing: a side of 1 at zoom 0.5 gives 0.5, which rounds half to
  // even to 0 and is raised to 1.
  placed.CanvasWidth = std::max(1, ScaledByZoom(FLayout.CanvasWidth, zoom));
  placed.CanvasHeight = std::max(1, ScaledByZoom(FLayout.CanvasHeight, zoom));
  if (FLayout.Frames.empty()) return placed;
  const AnimationFrame& frame = FLayout.Frames[size_t(FTimeline.Frame())];
  placed.X = ScaledByZoom(frame.X, zoom);
  placed.Y = ScaledByZoom(frame.Y, zoom);
  placed.Width = ScaledByZoom(frame.Width, zoom);
  placed.Height = ScaledByZoom(frame.Height, zoom);
  return placed;
}

}  // namespace vorl
