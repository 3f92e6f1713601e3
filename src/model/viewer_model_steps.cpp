// Stepping through the library: Next, Prev, Jump, the image scroll bar, another view's request,
// and showing the shown image again. The steps are those of the window's design, with its image
// scroll bar: a step that moves the bar runs the bar's change handling, which shows the slot at
// its position through the Next step once more (so a Prev that ends on a slot the forward test
// finds empty moves on, as the design says).
#include <algorithm>

#include "library/empty_slots.h"
#include "library/record_loader.h"
#include "model/viewer_model.h"
#include "model/viewer_model_batch.h"

namespace vorl {

void ViewerModel::PerformNext() {
  // Empty slots are skipped in a loop, so any number of them in a row costs no stack. Only the
  // slot where the step stops is finished (labels, scroll bar): nothing is shown in between.
  bool empty = false;
  do {
    ++FCurrent;
    FIndex.EnsureSlot(FCurrent + 1);
    FNextEnabled = FIndex.HoldsRecord(FCurrent + 1);
    if (FCurrent > 1) FPrevEnabled = true;
    empty = LoadAndTestEmpty(EmptyGoingForward);
  } while (empty && FSkipEmpty && FIndex.HoldsRecord(FCurrent + 1));
  FinishStep(empty);
}

void ViewerModel::PerformPrev() {
  // Skipping goes back to the nearest earlier image that is not an empty slot by either test, so
  // the scroll bar's Next step that follows cannot carry the view forward again. With none before,
  // the view stays where it is.
  if (FSkipEmpty && FCurrent > 1) {
    const int target = EarlierImageSlot(FIndex, FCurrent);
    if (target == 0) {
      FPrevEnabled = false;
      return;
    }
    FCurrent = target + 1;
  }
  --FCurrent;
  if (FCurrent <= 1) FPrevEnabled = false;
  FNextEnabled = true;
  if (FCurrent < 0) FCurrent = 0;  // a performed Prev at slot 0 stays on slot 0
  FinishStep(LoadAndTestEmpty(EmptyGoingBackward));
}

bool ViewerModel::LoadAndTestEmpty(bool (*isEmpty)(int width, int height)) {
  // A record whose pixels cannot be read shows with 0 where they were to go; only a caller that
  // writes the picture elsewhere has to stop.
  (void)LoadRecordPicture(FLibrary, FType, FIndex, FCurrent, FInvert, FPicture);
  MarkShown();
  return isEmpty(FIndex.Widths[size_t(FCurrent)], FIndex.Heights[size_t(FCurrent)]);
}

void ViewerModel::FinishStep(bool empty) {
  // Prev has somewhere to go only when an image that skipping stops on lies before this one.
  if (FSkipEmpty && FCurrent > 1 && EarlierImageSlot(FIndex, FCurrent) == 0) {
    FPrevEnabled = false;
  }
  FEmptyShown = empty;
  ScrollTo(FCurrent - 1);
}

void ViewerModel::ScrollTo(int position) {
  // The bar runs from 0 to the last image; a position outside is brought to the nearest end, and
  // the position it has already changes nothing.
  position = std::clamp(position, 0, ScrollMaximum());
  if (position == FPosition) return;
  FPosition = position;
  PositionChanged(position);
}

void ViewerModel::PositionChanged(int position) {
  // Moved back (its left arrow, a page back, Home) onto an empty slot that skipping passes over:
  // show the nearest earlier image, as Prev does, rather than the next one forward.
  const bool backward = position < FCurrent - 1;
  FCurrent = position;
  FPrevEnabled = position != 0;
  FNextEnabled = FCurrent < FIndex.LastIndex;
  if (backward && FSkipEmpty && position + 1 < FIndex.SlotCount() &&
      SkippedOver(FIndex, position + 1)) {
    const int earlier = EarlierImageSlot(FIndex, position + 1);
    if (earlier > 0) FCurrent = earlier - 1;
  }
  PerformNext();
}

void ViewerModel::FollowScrollRange() {
  if (FPosition > ScrollMaximum()) {
    FPosition = ScrollMaximum();
    PositionChanged(FPosition);
  }
}

void ViewerModel::Next() {
  if (!HasLibrary() || !FNextEnabled) return;
  Batch batch(*this);
  PerformNext();
}

void ViewerModel::Prev() {
  if (!HasLibrary() || !FPrevEnabled) return;
  Batch batch(*this);
  PerformPrev();
}

void ViewerModel::Jump(int32_t number) {
  const int64_t slot = int64_t{number} + 1;
  if (!HasLibrary() || number < 0 || slot >= FIndex.SlotCount() ||
      !FIndex.HoldsRecord(static_cast<int>(slot))) {
    return;
  }
  Batch batch(*this);
  FCurrent = number;
  if (number == 0) FPrevEnabled = false;
  PerformNext();
}

void ViewerModel::SetPosition(int32_t position) {
  if (!HasLibrary()) return;
  Batch batch(*this);
  ScrollTo(position);
}

void ViewerModel::ShowImage(int number, bool backward) {
  if (!HasLibrary() || number < 0 || !FIndex.HoldsRecord(number + 1)) return;
  Batch batch(*this);
  // Backward with nothing before the image to stop on, Prev would stay put: show it going forward.
  if (backward && (!FSkipEmpty || EarlierImageSlot(FIndex, number + 2) > 0)) {
    FCurrent = number + 2;
    PerformPrev();
    FNextEnabled = FIndex.HoldsRecord(FCurrent + 1);
    return;
  }
  FCurrent = number;
  if (number == 0) FPrevEnabled = false;
  PerformNext();
}

void ViewerModel::ReloadShown() {
  if (!HasLibrary()) return;
  Batch batch(*this);
  --FCurrent;
  PerformNext();
}

}  // namespace vorl
