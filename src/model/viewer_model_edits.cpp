// The edits of the open library, each recorded in its history between BeginEdit and EndEdit
// (placement, Import, Colour Replace, Merge); Undo, Redo and the restore of an interrupted edit,
// each followed by a walk of the library; and Export Range, which loads its images into the shown
// picture.
#include <algorithm>

#include "library/empty_slots.h"
#include "library/library_walk.h"
#include "model/viewer_model.h"
#include "model/viewer_model_batch.h"
#include "platform/integer_text.h"

namespace vorl {

namespace {

// Nothing to edit: no library open, or no record shown. Nothing to say either.
Status NothingToDo() { return Status(StatusCode::Refused, ""); }

}  // namespace

PlacementEditResult ViewerModel::EditPlacement(PlacementAxis axis, int32_t number) {
  PlacementEditResult result;
  if (!ShownHoldsRecord()) {
    result.Edit.Begun = NothingToDo();
    return result;
  }
  Batch batch(*this);
  const int image = FCurrent - 1;
  result.Value = LowWord(number);
  ChangeLog* log = nullptr;
  result.Edit.Begun =
      BeginEdit(EditKind::Placement, PlacementEditText(axis == PlacementAxis::X, image), log);
  if (!result.Edit.Begun) return result;
  result.Written =
      WritePlacementField(FLibrary, FIndex.Offsets[size_t(FCurrent)], axis, result.Value, log);
  result.Edit.Ended = EndEdit(result.Written.IsOk());
  // A failed write leaves the file with its old value, and so the index.
  if (!result.Written) return result;
  (axis == PlacementAxis::X ? FIndex.PlacementX : FIndex.PlacementY)[size_t(FCurrent)] =
      result.Value;
  MarkImages(image, image);
  return result;
}

ImportResult ViewerModel::Import(const std::string& path) {
  ImportResult result;
  if (!HasLibrary() || !FIndex.HoldsRecord(FCurrent)) {
    result.Edit.Begun = NothingToDo();
    result.Outcome.Result = NothingToDo();
    return result;
  }
  Batch batch(*this);
  const int image = FCurrent - 1;
  ChangeLog* log = nullptr;
  result.Edit.Begun = BeginEdit(EditKind::Import, ImportEditText(image), log);
  if (!result.Edit.Begun) {
    result.Outcome.Result = result.Edit.Begun;
    return result;
  }
  result.Outcome = ImportBitmap(FLibrary, FType, FIndex, FCurrent, path, &FPicture, log);
  result.Edit.Ended = EndEdit(result.Outcome.Imported());
  if (result.Outcome.Imported()) {
    // The picture holds the imported indexes as they are (until the image is read again).
    MarkImages(image, image);
    MarkShown();
  }
  return result;
}

ImportPreparation ViewerModel::PrepareImport(const std::string& path, ImportOptions options) {
  ImportPreparation preparation;
  preparation.Path = path;
  if (!HasLibrary() || !FIndex.HoldsRecord(FCurrent)) {
    preparation.Prepared.Outcome.Result = NothingToDo();
    return preparation;
  }
  preparation.Image = FCurrent - 1;
  preparation.Prepared = vorl::PrepareImport(FLibrary, FType, FIndex, FCurrent, path, options);
  return preparation;
}

ImportResult ViewerModel::WriteImport(const ImportPreparation& preparation) {
  ImportResult result;
  const int slot = preparation.Image + 1;
  if (!HasLibrary() || preparation.Image < 0 || !FIndex.HoldsRecord(slot)) {
    result.Edit.Begun = NothingToDo();
    result.Outcome.Result = NothingToDo();
    return result;
  }
  Batch batch(*this);
  ChangeLog* log = nullptr;
  result.Edit.Begun = BeginEdit(EditKind::Import, ImportEditText(preparation.Image), log);
  if (!result.Edit.Begun) {
    result.Outcome.Result = result.Edit.Begun;
    return result;
  }
  // Written into the image it was prepared for; the picture follows when that one is shown.
  const bool shown = slot == FCurrent;
  result.Outcome = vorl::WriteImport(FLibrary, FType, FIndex, slot, preparation.Path,
                                     preparation.Prepared, shown ? &FPicture : nullptr, log);
  result.Edit.Ended = EndEdit(result.Outcome.Imported());
  if (result.Outcome.Imported()) {
    MarkImages(preparation.Image, preparation.Image);
    if (shown) MarkShown();
  }
  return result;
}

ColourReplaceResult ViewerModel::ColourReplace(const ColourMapping& mapping, ImageRange range,
                                               Progress* progress) {
  ColourReplaceResult result;
  if (!HasLibrary()) {
    result.Edit.Begun = NothingToDo();
    result.Remap.Outcome = NothingToDo();
    return result;
  }
  Batch batch(*this);
  // An empty range rewrites nothing and records no edit.
  ChangeLog* log = nullptr;
  if (range.Start <= range.End) {
    result.Edit.Begun =
        BeginEdit(EditKind::ColourReplace, ColourReplaceEditText(range.Start, range.End), log);
    if (!result.Edit.Begun) {
      result.Remap.Outcome = result.Edit.Begun;
      return result;
    }
  }
  result.Remap =
      RemapLibrary(FLibrary, FType, FIndex.Offsets, range.Start, range.End, mapping, progress, log);
  const bool journaled = log != nullptr;
  result.Edit.Ended = EndEdit(result.Remap.Outcome.IsOk());
  // A rewrite recorded in the journal that failed was put back whole: how far it got no longer
  // holds.
  if (result.Edit.Ended && journaled && !result.Remap.Outcome) {
    result.Remap.Outcome = RolledBackRemapFailure(result.Remap.Outcome);
  }
  // Whatever was written, the views read the range again, and the shown image is read anew.
  MarkImages(range.Start, range.End);
  ReloadShown();
  return result;
}

MergeResult ViewerModel::CheckMerge(const std::string& otherPath) const {
  return CheckMergeSource(FFileName, otherPath, FType);
}

MergeActionResult ViewerModel::Merge(const std::string& otherPath, Progress* progress) {
  MergeActionResult result;
  if (!HasLibrary()) {
    result.Edit.Begun = NothingToDo();
    return result;
  }
  Batch batch(*this);
  ChangeLog* log = nullptr;
  result.Edit.Begun = BeginEdit(EditKind::Merge, MergeEditText(otherPath), log);
  if (!result.Edit.Begun) return result;
  result.Merge = MergeLibrary(FLibrary, FType, FFileName, otherPath, progress, log);
  const bool merged = result.Merge.Outcome == MergeOutcome::Merged;
  result.Edit.Ended = EndEdit(merged);
  // The records that came are found by a walk; those before stay where they were.
  if (merged) result.Walked = Rewalk(progress);
  return result;
}

Status ViewerModel::Rewalk(Progress* progress) {
  // The records before stay where they were; the index grows by the new ones (or, after an undone
  // merge, loses them) and the shown image is shown again.
  const int current = FCurrent;
  const Status walked = WalkLibrary(FLibrary, FType, FIndex, progress);
  FollowScrollRange();
  MarkLibrary();
  // An undone merge may leave fewer records than the shown image's number.
  FCurrent = std::max(0, std::min(current, FIndex.LastIndex + 1) - 1);
  PerformNext();
  return walked;
}

HistoryActionResult ViewerModel::ApplyHistory(bool redo, Progress* progress) {
  HistoryActionResult result;
  // Undo and redo write only the file the model holds, as every edit does, renamed or not since
  // it was opened: the journal tells it by its identity, never by its name, and refuses a stream
  // of another file. (A file put under the old name is never written.)
  const std::optional<HistoryEdit> next =
      FHistory != nullptr && HasLibrary() ? FHistory->Next(redo) : std::nullopt;
  if (!next) {
    result.Applied = NothingToDo();
    return result;
  }
  Batch batch(*this);
  const std::pair<int, int> images = ImagesTouched(next->LibraryStretches);
  result.Applied = FHistory->Apply(FLibrary, redo, progress);
  MarkHistory();
  if (!result.Applied && result.Applied.Code() == StatusCode::Refused) return result;
  // Index, labels and picture follow the file (also after a failure part way): the walk reads
  // the placements again, and after a merge finds the records that came or went. An edit in
  // place names its images as well.
  result.Walked = Rewalk(progress);
  if (next->Kind != EditKind::Merge && images.first >= 0) MarkImages(images.first, images.second);
  return result;
}

HistoryActionResult ViewerModel::Undo(Progress* progress) { return ApplyHistory(false, progress); }

HistoryActionResult ViewerModel::Redo(Progress* progress) { return ApplyHistory(true, progress); }

HistoryActionResult ViewerModel::Restore(Progress* progress) {
  HistoryActionResult result;
  if (FHistory == nullptr || !HasLibrary() || FHistory->Interrupted().empty()) {
    result.Applied = NothingToDo();
    return result;
  }
  Batch batch(*this);
  result.Applied = FHistory->RollBack(FLibrary, progress);
  MarkHistory();
  if (result.Applied) result.Walked = Rewalk(progress);
  return result;
}

ExportRangeOutcome ViewerModel::ExportRange(
    int32_t first, int32_t last, int32_t offset, const std::string& folder, PictureFormat format,
    Progress* progress, const std::function<void(const ExportRangeStep&)>& step) {
  if (!HasLibrary()) {
    ExportRangeOutcome refused;
    refused.Result = NothingToDo();
    return refused;
  }
  Batch batch(*this);
  std::function<void(int)> loaded;
  if (step) {
    loaded = [this, &step](int slot) {
      step({slot - 1, FIndex.Widths[size_t(slot)], FIndex.Heights[size_t(slot)]});
    };
  }
  const ExportRangeOutcome outcome =
      vorl::ExportRange(FLibrary, FType, FIndex, first, last, offset, folder, FInvert, progress,
                        FPicture, loaded, format);
  if (outcome.LastSlot > 0) {
    // The picture holds the last image exported; it is shown as stepping to it shows it.
    MarkShown();
    const int slot = outcome.LastSlot;
    FCurrent = slot;
    FEmptyShown = EmptyGoingForward(FIndex.Widths[size_t(slot)], FIndex.Heights[size_t(slot)]);
    ScrollTo(slot - 1);
  }
  return outcome;
}

}  // namespace vorl
