#pragma once

#include <QWidget>
#include <memory>

#include "sheet/cell_cache.h"
#include "sheet/sheet_layout.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QSlider;

namespace vorl {

class Gauge;
class LibrarySession;
class UiServices;

// The contact sheet: the open library as a grid of cells, each picture fitted into its cell with
// its image number under it. It reads through the library session (and nothing else), decodes
// only the cells in view into a cache of bounded size, and follows the session's announcements:
// the shown image is highlighted and kept in view, changed images are drawn again, a closed
// library leaves the sheet empty. A click asks the session to show that image. Save Sheet writes
// a range of images as the sheet's PNG with the grid's cell size and columns (palette indexes as
// shown, or with Transparent, colours with index 0 transparent), through the session's runner with
// its own gauge.
class TfrmContactSheet : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinCell = 32;
  static constexpr int kMaxCell = 256;
  static constexpr int kDefaultCell = 64;
  // Decoded cells are kept within this many bytes, whatever the library's size.
  static constexpr size_t kCacheBytes = size_t{24} << 20;

  // Opens beside owner (its parent) where the screen has room; asks its questions through ui.
  TfrmContactSheet(std::shared_ptr<LibrarySession> session, UiServices& ui, QWidget* owner);

  // Handlers of the session's announcements.
  void LibraryChangedHandler();
  void ImagesChangedHandler(int first, int last);
  void CurrentChangedHandler(int index);

  void tbCellSizeChange(int size);
  void cmbZoomChange(int item);
  void sbRowsChange(int position);
  void btnSaveSheetClick();

  // State, for tests and benchmarks.
  int ImageCount() const { return FCount; }
  int Highlighted() const { return FHighlighted; }
  const SheetLayout& Layout() const { return FLayout; }
  const CellCache& Cache() const { return FCache; }
  // The images whose cells are (partly) in view, first and last; last < first when none.
  std::pair<int, int> VisibleImages() const;
  QWidget* Grid() const { return pbSheet; }
  QScrollBar* RowScrollBar() const { return sbRows; }
  // Where the cell of an image lies in the grid's coordinates (scrolled).
  QRect CellRect(int image) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class ContactSheetGrid;

  void BuildControls();
  void GridPaint(QPainter& painter, const QRect& area);
  void GridClick(const QPoint& at);
  void GridWheel(int steps);
  // Columns and scroll range for the grid's width and the image count; keeps `anchor` in view.
  void Relayout(int anchor);
  // Relayout after the grid or its cells (cell > 0: the new cell size) changed size: the framed
  // image stays in view when it was, in a view viewHeight high.
  void RelayoutKeepingFramed(int viewHeight, int cell = 0);
  std::pair<int, int> VisibleImages(int viewHeight) const;
  void KeepInView(int image);
  int TopImage() const;
  void MoveBy(int delta);
  void MoveTo(int image, bool backward);
  const CellPicture* PictureOf(int image);

  void PlaceBesideOwner(QWidget& owner);

  std::shared_ptr<LibrarySession> FSession;
  UiServices& FUi;
  CellCache FCache{kCacheBytes};
  SheetLayout FLayout;
  int FZoom = 1;
  int FCount = 0;         // images in the sheet: the library's, or 0 when none is open
  int FHighlighted = -1;  // the image shown in the main window

  QSlider* tbCellSize = nullptr;
  QLabel* lblCellSize = nullptr;
  QComboBox* cmbZoom = nullptr;
  QPushButton* btnSaveSheet = nullptr;
  QCheckBox* cbTransparent = nullptr;
  Gauge* gSaveSheet = nullptr;  // shown while Save Sheet writes
  QWidget* pbSheet = nullptr;
  QScrollBar* sbRows = nullptr;
};

}  // namespace vorl
