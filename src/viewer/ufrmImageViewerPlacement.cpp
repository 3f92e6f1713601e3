// Editing the shown record's placement (the > buttons beside Placement X and Y), recorded for undo.
#include <QLabel>

#include "library/placement_edit.h"
#include "platform/integer_text.h"
#include "ui/ui_services.h"
#include "viewer/ufrmImageViewer.h"

namespace vorl {

bool TfrmImageViewer::EditPlacement(bool axisX) {
  LibraryIndex& index = FSession->EditableIndex();
  const int current = FSession->CurrentSlot();
  if (!FSession->LibraryStream().IsOpen() || !index.HoldsRecord(current)) return false;
  std::vector<int16_t>& placements = axisX ? index.PlacementX : index.PlacementY;
  int16_t& stored = placements[static_cast<size_t>(current)];
  const QString text = FUi.InputBox("Edit", "Please enter the new value", QString::number(stored));
  int32_t number = 0;
  if (!ParseInteger(text.toStdString(), number)) return false;
  const int16_t value = LowWord(number);
  ChangeLog* log = nullptr;
  if (!BeginEdit(EditKind::Placement, PlacementEditText(axisX, current - 1), log)) return false;
  const Status written =
      WritePlacementField(FSession->LibraryStream(), index.Offsets[static_cast<size_t>(current)],
                          axisX ? PlacementAxis::X : PlacementAxis::Y, value, log);
  EndEdit(written.IsOk());
  if (!written) {
    // The file keeps its old value, and so do the index and the label.
    FUi.ShowError(QString::fromStdString(written.Message()));
    return false;
  }
  stored = value;
  SetPlacementLabels();
  PositionImage();
  FSession->AnnounceImagesChanged(current - 1, current - 1);
  return true;
}

void TfrmImageViewer::sbEditXClick() { EditPlacement(true); }

void TfrmImageViewer::sbEditYClick() { EditPlacement(false); }

}  // namespace vorl
