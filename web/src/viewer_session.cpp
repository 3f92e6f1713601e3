#include "viewer_session.h"

#include <algorithm>

#include "library/empty_slots.h"
#include "library/library_file.h"
#include "library/library_format.h"
#include "library/palette.h"
#include "library/record_loader.h"

namespace vorl::web {

bool ViewerSession::BeginOpen(const std::string& path, const std::string& shownName) {
  Close();
  FMessage.clear();
  int type = 1;
  // The page reads the user's file and keeps edits beside it until they are saved; the stream is
  // opened for writing so that the core's edits go through it as on the desktop.
  if (const Status status = OpenLibraryStream(path, FileMode::ReadWrite, FLibrary, type); !status) {
    FMessage = ErrorOpeningText(shownName, OpenFailureReason(path, status));
    return false;
  }
  FType = type;
  FPath = path;
  FShownName = shownName;
  FWalk = std::make_unique<LibraryWalk>(FType, FLibrary.Size(), path, FIndex, nullptr,
                                        ReadHeaderImageCount(FLibrary));
  return true;
}

bool ViewerSession::FinishOpen() {
  if (!FWalk) return false;
  const Status walked = FWalk->Finish();
  const WalkShortfall shortfall = FWalk->Shortfall();
  FWalk.reset();
  FPicture.SetPalette(BuiltInPalette());
  std::string reason;
  if (!walked) {
    reason = walked.Message();
  } else if (FIndex.LastIndex < 0) {
    reason = NoRecordReason(FLibrary.Size(), FType);
  }
  if (!reason.empty()) {
    // Messages name the file as the user knows it, not the page's mount point.
    for (size_t at = reason.find(FPath); at != std::string::npos;
         at = reason.find(FPath, at + FShownName.size())) {
      reason.replace(at, FPath.size(), FShownName);
    }
    FMessage = ErrorOpeningText(FShownName, reason);
    Close();
    return false;
  }
  FOpen = true;
  FCurrent = 0;
  FPrevEnabled = false;
  Next();
  // Opened, and told once when the file ends inside an image or holds fewer than its header counts.
  FMessage = ShortfallText(FShownName, shortfall);
  return true;
}

void ViewerSession::Close() {
  FWalk.reset();
  (void)FLibrary.Close();  // only read through, or written through at once: nothing to lose
  FIndex.Clear();
  FPicture.SetSize(0, 0);
  FOpen = false;
  FCurrent = 0;
  FEmptyShown = false;
  FPrevEnabled = false;
  FNextEnabled = false;
}

void ViewerSession::Next() {
  if (!FOpen) return;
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

void ViewerSession::Prev() {
  if (!FOpen) return;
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
  if (FCurrent < 0) FCurrent = 0;
  FinishStep(LoadAndTestEmpty(EmptyGoingBackward));
}

bool ViewerSession::LoadAndTestEmpty(bool (*isEmpty)(int width, int height)) {
  // A record whose pixels cannot be read shows with 0 where they were to go.
  (void)LoadRecordPicture(FLibrary, FType, FIndex, FCurrent, FInvert, FPicture);
  return isEmpty(FIndex.Widths[static_cast<size_t>(FCurrent)],
                 FIndex.Heights[static_cast<size_t>(FCurrent)]);
}

void ViewerSession::FinishStep(bool empty) {
  if (FSkipEmpty && FCurrent > 1 && EarlierImageSlot(FIndex, FCurrent) == 0) FPrevEnabled = false;
  FEmptyShown = empty;
}

void ViewerSession::Jump(int32_t number) {
  if (!FOpen) return;
  const int64_t slot = int64_t{number} + 1;
  if (number < 0 || slot >= FIndex.SlotCount() || !FIndex.HoldsRecord(static_cast<int>(slot))) {
    return;
  }
  FCurrent = number;
  if (number == 0) FPrevEnabled = false;
  Next();
}

void ViewerSession::SetPosition(int32_t position) {
  if (!FOpen) return;
  position = std::clamp(position, 0, FIndex.LastIndex);
  if (position == FCurrent - 1) return;  // the scroll bar did not move
  // Moved back onto an empty slot that skipping passes over: the nearest earlier image, as Prev.
  const bool backward = position < FCurrent - 1;
  FCurrent = position;
  FPrevEnabled = position != 0;
  FNextEnabled = FCurrent < FIndex.LastIndex;
  if (backward && FSkipEmpty && position + 1 < FIndex.SlotCount() &&
      SkippedOver(FIndex, position + 1)) {
    const int earlier = EarlierImageSlot(FIndex, position + 1);
    if (earlier > 0) FCurrent = earlier - 1;
  }
  Next();
}

void ViewerSession::SetInvert(bool invert) {
  FInvert = invert;
  Reload();
}

void ViewerSession::Reload() {
  if (!FOpen || !FIndex.HoldsRecord(FCurrent)) return;
  (void)LoadRecordPicture(FLibrary, FType, FIndex, FCurrent, FInvert, FPicture);
}

}  // namespace vorl::web
