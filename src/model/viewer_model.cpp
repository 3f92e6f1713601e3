// The viewing model: its state, its announcements, opening and closing, the options and the
// picture's layout. Stepping is in viewer_model_steps.cpp, the edits in viewer_model_edits.cpp.
#include "model/viewer_model.h"
#include "model/viewer_model_batch.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "library/library_file.h"
#include "library/palette.h"
#include "library/record_loader.h"

namespace vorl {

// A library being opened beside the open one, which stays open and shown meanwhile: opened and
// walked into an index of its own, it becomes the open library only when both succeeded, so that
// an opening that fails leaves the library that was open as it was.
struct ViewerModel::Opening {
  FileStream Stream;
  std::string FileName;
  std::string ShownName;
  int Type = 1;
  LibraryIndex Index;
  WalkShortfall Shortfall;
  // Until a walk has ended, the library has not been read.
  Status Walked = Status(StatusCode::ReadFailed, "The library was not read.");
  std::unique_ptr<LibraryWalk> Walk;  // the walk fed in steps, once asked for
};

ViewerModel::ViewerModel(HistoryOpener opener)
    : FOpener(std::move(opener)), FKeepHistory(static_cast<bool>(FOpener)) {
  FPicture.SetSize(0, 0);
  FPicture.SetPalette(BuiltInPalette());
}

ViewerModel::~ViewerModel() { SettleHistory(); }

void ViewerModel::AddListener(ModelListener* listener) {
  if (std::find(FListeners.begin(), FListeners.end(), listener) == FListeners.end()) {
    FListeners.push_back(listener);
  }
}

void ViewerModel::RemoveListener(ModelListener* listener) {
  FListeners.erase(std::remove(FListeners.begin(), FListeners.end(), listener), FListeners.end());
}

void ViewerModel::MarkImages(int first, int last) {
  if (first > last) return;
  FMarkedFirst = FMarkedFirst < 0 ? first : std::min(FMarkedFirst, first);
  FMarkedLast = std::max(FMarkedLast, last);
}

int ViewerModel::ShownWidth() const {
  return FCurrent >= 0 && FCurrent < FIndex.SlotCount() ? FIndex.Widths[size_t(FCurrent)] : 0;
}

int ViewerModel::ShownHeight() const {
  return FCurrent >= 0 && FCurrent < FIndex.SlotCount() ? FIndex.Heights[size_t(FCurrent)] : 0;
}

int16_t ViewerModel::ShownPlacement(PlacementAxis axis) const {
  if (FCurrent < 0 || FCurrent >= FIndex.SlotCount()) return 0;
  return (axis == PlacementAxis::X ? FIndex.PlacementX : FIndex.PlacementY)[size_t(FCurrent)];
}

PictureLayout ViewerModel::Layout(int boxWidth, int boxHeight, int viewportWidth,
                                  int viewportHeight) const {
  LayoutRequest request;
  request.PictureWidth = FPicture.Width();
  request.PictureHeight = FPicture.Height();
  request.Zoom = FZoom;
  request.AutoCentre = FAutoCentre;
  request.ApplyPlacements = FApplyPlacements;
  request.PlacementX = ShownPlacement(PlacementAxis::X);
  request.PlacementY = ShownPlacement(PlacementAxis::Y);
  request.BoxWidth = boxWidth;
  request.BoxHeight = boxHeight;
  request.ViewportWidth = viewportWidth;
  request.ViewportHeight = viewportHeight;
  return LayOutPicture(request);
}

// ---- Opening and closing ----

Status ViewerModel::Open(const std::string& path, const std::string& shownName) {
  Batch batch(*this);
  FOpening.reset();  // an opening that was not finished is dropped
  // The library held is opened again only after it is let go (its own lock would refuse it), as
  // the design says; any other file is opened and walked beside it.
  if (FLibrary.IsOpen() && FLibrary.IsFileAt(path)) Close();
  auto opening = std::make_unique<Opening>();
  opening->FileName = path;
  opening->ShownName = shownName.empty() ? path : shownName;
  // Opened for writing: edits go through the model's own stream (on the page too, where they are
  // kept beside the user's file until saved).
  if (const Status opened =
          OpenLibraryStream(path, FileMode::ReadWrite, opening->Stream, opening->Type);
      !opened) {
    return Status(opened.Code(),
                  ErrorOpeningText(opening->ShownName, OpenFailureReason(path, opened)));
  }
  FOpening = std::move(opening);
  return Status::Ok();
}

Status ViewerModel::WalkOpening(Progress* progress) {
  if (!FOpening) return Status(StatusCode::Refused, "");
  FOpening->Walked = WalkLibrary(FOpening->Stream, FOpening->Type, FOpening->Index, progress,
                                 &FOpening->Shortfall);
  return FOpening->Walked;
}

LibraryWalk* ViewerModel::OpeningWalk() {
  if (!FOpening) return nullptr;
  if (!FOpening->Walk) {
    FOpening->Walk = std::make_unique<LibraryWalk>(FOpening->Type, FOpening->Stream.Size(),
                                                   FOpening->FileName, FOpening->Index, nullptr,
                                                   ReadHeaderImageCount(FOpening->Stream));
  }
  return FOpening->Walk.get();
}

OpenResult ViewerModel::FinishOpen() {
  Batch batch(*this);
  OpenResult result;
  if (!FOpening) {
    result.Result = Status(StatusCode::Refused, "");
    return result;
  }
  std::unique_ptr<Opening> opening = std::move(FOpening);
  if (opening->Walk) {
    opening->Walked = opening->Walk->Finish();
    opening->Shortfall = opening->Walk->Shortfall();
    opening->Walk.reset();
  }
  const bool walked = opening->Walked.IsOk();
  if (!walked || opening->Index.LastIndex < 0) {
    std::string reason =
        walked ? NoRecordReason(opening->Stream.Size(), opening->Type) : opening->Walked.Message();
    const StatusCode code = walked ? StatusCode::InvalidData : opening->Walked.Code();
    // Messages name the file as the user knows it (on the page, not its mount point).
    const std::string& path = opening->FileName;
    const std::string& name = opening->ShownName;
    if (path != name) {
      for (size_t at = reason.find(path); at != std::string::npos;
           at = reason.find(path, at + name.size())) {
        reason.replace(at, path.size(), name);
      }
    }
    result.Result = Status(code, ErrorOpeningText(name, reason));
    return result;  // the library that was open stays open and shown
  }

  // Whatever was open is let go now (its history settled); the new one takes its place.
  CloseLibrary();
  FLibrary = std::move(opening->Stream);
  FFileName = opening->FileName;
  FShownName = opening->ShownName;
  FType = opening->Type;
  FIndex = std::move(opening->Index);
  MarkLibrary();
  // The first image, as the Next step shows it from slot 0, with Prev disabled.
  FPosition = 0;
  FCurrent = 0;
  FPrevEnabled = false;
  FNextEnabled = true;
  PerformNext();
  MarkShown();
  // The history: viewing goes on without one; an edit that is to be recorded is then refused.
  if (FOpener) {
    Status failure;
    FHistory = FOpener(FLibrary, failure);
    if (!FHistory) FHistoryFailure = failure.Message();
    MarkHistory();
  }
  // A file cut short opens with what it holds; the user is told once.
  result.Shortfall = opening->Shortfall;
  result.Notice = ShortfallText(FShownName, opening->Shortfall);
  return result;
}

void ViewerModel::SettleHistory() {
  // An undo or restore of a Colour Replace does not wait for the disk; before the library is let
  // go, its writes are flushed and its entry settled, so that a restart of the machine does not
  // find it unsettled and ask to restore it. A failure keeps the entry as it is (safe: it is
  // settled or restored later).
  if (FHistory != nullptr && FLibrary.IsOpen()) (void)FHistory->Settle(FLibrary);
}

void ViewerModel::CloseLibrary() {
  const bool wasOpen = FLibrary.IsOpen() || FHistory != nullptr || FIndex.LastIndex >= 0;
  SettleHistory();
  (void)FLibrary.Close();  // every edit was written through at once: closing loses nothing
  FIndex.Clear();
  FFileName.clear();
  FShownName.clear();
  FHistory.reset();
  FHistoryFailure.clear();
  FCurrent = 0;
  FPosition = 0;
  if (!FPicture.Empty()) MarkShown();
  FPicture.SetSize(0, 0);
  FEmptyShown = false;
  FPrevEnabled = false;
  FNextEnabled = false;
  if (wasOpen) MarkLibrary();
  if (wasOpen && FOpener) MarkHistory();
}

void ViewerModel::Close() {
  Batch batch(*this);
  FOpening.reset();
  CloseLibrary();
}

Status ViewerModel::CheckStillAtItsPath() {
  if (StillAtItsPath()) return Status::Ok();
  Batch batch(*this);
  // The index describes the file that was opened: commands that open the path again (or, for a
  // merge, the index file beside it) would apply its offsets to another file. Nothing may use the
  // stream any more: the library counts as not open until the user opens one.
  const std::string name = FShownName;
  Close();
  return Status(StatusCode::OpenFailed,
                "The library file " + name +
                    " was deleted or replaced since it was opened.\n\nOpen it again with File > "
                    "Open.");
}

// ---- Options ----

void ViewerModel::SetSkipEmpty(bool skip) {
  Batch batch(*this);
  if (FSkipEmpty == skip) return;
  FSkipEmpty = skip;
  MarkOptions();
}

void ViewerModel::SetInvert(bool invert) {
  Batch batch(*this);
  if (FInvert != invert) MarkOptions();
  FInvert = invert;
  // Shows the same image again with the new setting; the labels and position stay.
  if (!HasLibrary() || !FIndex.HoldsRecord(FCurrent)) return;
  // A record whose pixels cannot be read shows with 0 where they were to go.
  (void)LoadRecordPicture(FLibrary, FType, FIndex, FCurrent, FInvert, FPicture);
  MarkShown();
}

void ViewerModel::SetZoom(float factor) {
  Batch batch(*this);
  // A missing setting reads as 0; a damaged one may hold anything: shown at 100 %.
  if (!(factor > 0.0f) || !std::isfinite(factor)) factor = 1.0f;
  if (FZoom == factor) return;
  FZoom = factor;
  MarkOptions();
}

void ViewerModel::SetAutoCentre(bool on) {
  Batch batch(*this);
  if (FAutoCentre == on && !(on && FApplyPlacements)) return;
  FAutoCentre = on;
  if (on) FApplyPlacements = false;
  MarkOptions();
}

void ViewerModel::SetApplyPlacements(bool on) {
  Batch batch(*this);
  if (FApplyPlacements == on && !(on && FAutoCentre)) return;
  FApplyPlacements = on;
  if (on) FAutoCentre = false;
  MarkOptions();
}

// ---- The history ----

HistorySummary ViewerModel::History() const {
  HistorySummary summary;
  summary.Kept = FKeepHistory;
  summary.Open = FHistory != nullptr;
  summary.Failure = FHistoryFailure;
  if (FHistory != nullptr) {
    summary.Undo = FHistory->Step(false);
    summary.Redo = FHistory->Step(true);
    summary.Clearable = HasLibrary() && FHistory->HasEdits();
  }
  return summary;
}

std::string ViewerModel::Interrupted() const {
  return FHistory != nullptr ? FHistory->Interrupted() : std::string();
}

void ViewerModel::SetKeepHistory(bool keep) {
  Batch batch(*this);
  keep = keep && FOpener;
  if (FKeepHistory == keep) return;
  FKeepHistory = keep;
  MarkHistory();
}

void ViewerModel::ReloadHistory() {
  if (FHistory == nullptr) return;
  Batch batch(*this);
  (void)FHistory->Reload();  // reading it again changes nothing on disk
  MarkHistory();
}

Status ViewerModel::ForgetHistory() {
  if (FHistory == nullptr || !HasLibrary()) return Status(StatusCode::Refused, "");
  Batch batch(*this);
  const Status forgotten = FHistory->Forget(FLibrary);
  MarkHistory();
  return forgotten;
}

Status ViewerModel::Discard() {
  if (FHistory == nullptr) return Status(StatusCode::Refused, "");
  Batch batch(*this);
  const Status discarded = FHistory->Discard();
  MarkHistory();
  return discarded;
}

Status ViewerModel::BeginEdit(EditKind kind, const std::string& description, ChangeLog*& log) {
  log = nullptr;
  if (!FKeepHistory) return Status::Ok();  // the user chose edits without undo
  // An edit that cannot be recorded is not made: the way back comes first. The message says how
  // to go on without it.
  const std::string withoutUndo =
      "\n\nTo edit the library without being able to undo, turn off Edit > Keep Undo History.";
  if (FHistory == nullptr) {
    return Status(StatusCode::Refused, "The undo journal of " + FShownName +
                                           " cannot be opened, so the library was not changed. " +
                                           FHistoryFailure + withoutUndo);
  }
  Status begun = FHistory->Begin(FLibrary, kind, description);
  if (begun) {
    log = FHistory->Log();
    return begun;
  }
  // A refusal (an interrupted edit waits to be restored) is not about the journal's file.
  if (begun.Code() == StatusCode::Refused) return begun;
  return Status(begun.Code(), begun.Message() + withoutUndo);
}

Status ViewerModel::EndEdit(bool succeeded) {
  Status status;
  if (FHistory != nullptr && FHistory->Recording()) {
    status = succeeded ? FHistory->Finish(FLibrary) : FHistory->Abandon(FLibrary);
    MarkHistory();
  }
  return status;
}

std::pair<int, int> ViewerModel::ImagesTouched(const std::vector<FileStretch>& stretches) const {
  if (FIndex.LastIndex < 0) return {-1, -1};
  // Offsets[slot] is where record slot starts; slot s holds image s - 1.
  const auto begin = FIndex.Offsets.begin() + 1;
  const auto end = FIndex.Offsets.begin() + FIndex.LastIndex + 2;
  int first = -1;
  int last = -1;
  for (const FileStretch& stretch : stretches) {
    if (stretch.Length <= 0) continue;
    for (const int64_t at : {stretch.Offset, stretch.Offset + stretch.Length - 1}) {
      const auto found = std::upper_bound(begin, end, at);
      if (found == begin) continue;  // in the file header
      const int image = static_cast<int>(found - begin) - 1;
      first = first < 0 ? image : std::min(first, image);
      last = std::max(last, image);
    }
  }
  return {first, last};
}

}  // namespace vorl
