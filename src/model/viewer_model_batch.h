#pragma once

// Inside the viewing model only: how an operation gathers its announcements.
#include <exception>
#include <tuple>
#include <vector>

#include "model/viewer_model.h"

namespace vorl {

// Gathers the announcements of an operation, operations inside it included, and tells them once
// the outermost one has ended. What is shown counts as changed when a step loaded the picture or
// when the shown slot, the scroll bar, the empty-slot mark or a button's state differ from before.
class ViewerModel::Batch {
 public:
  explicit Batch(ViewerModel& model) : FModel(model), FExceptions(std::uncaught_exceptions()) {
    if (FModel.FBatchDepth++ == 0) FBefore = Shown();
  }
  ~Batch() {
    if (--FModel.FBatchDepth != 0) return;
    if (Shown() != FBefore) FModel.MarkShown();
    // Unwinding: the listeners are not called from inside a failure.
    if (std::uncaught_exceptions() != FExceptions) {
      Forget();
      return;
    }
    Announce();
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

 private:
  using ShownState = std::tuple<int, int, bool, bool, bool>;
  ShownState Shown() const {
    return {FModel.FCurrent, FModel.FPosition, FModel.FEmptyShown, FModel.FPrevEnabled,
            FModel.FNextEnabled};
  }
  void Forget() {
    FModel.FMarkedLibrary = FModel.FMarkedShown = FModel.FMarkedHistory = FModel.FMarkedOptions =
        false;
    FModel.FMarkedFirst = FModel.FMarkedLast = -1;
  }
  void Announce() {
    const bool library = FModel.FMarkedLibrary;
    const bool shown = FModel.FMarkedShown;
    const bool history = FModel.FMarkedHistory;
    const bool options = FModel.FMarkedOptions;
    const int first = FModel.FMarkedFirst;
    const int last = FModel.FMarkedLast;
    Forget();
    // A listener may remove itself (or another) when told.
    const std::vector<ModelListener*> listeners = FModel.FListeners;
    for (ModelListener* listener : listeners) {
      if (library) listener->LibraryChanged();
      if (first >= 0) listener->ImagesChanged(first, last);
      if (shown) listener->CurrentChanged(FModel.FCurrent - 1);
      if (history) listener->HistoryChanged();
      if (options) listener->OptionsChanged();
    }
  }

  ViewerModel& FModel;
  int FExceptions;
  ShownState FBefore;
};

}  // namespace vorl
