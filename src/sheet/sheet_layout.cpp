/*
 * Holds the arithmetic of a sheet: how large a picture is drawn in its cell, and where cells,
 * labels and pictures lie. CellBox is the base of the other boxes, and PositionAt is its inverse
 * for a point.
 */
#include "sheet/sheet_layout.h"

#include <algorithm>
#include <cmath>

namespace vorl {

CellFit FitToCell(int width, int height, int cell, int zoom) {
  if (width <= 0 || height <= 0 || cell <= 0) return {0, 0, 1.0};
  zoom = std::max(zoom, 1);
  const int64_t zoomedWidth = int64_t{width} * zoom;
  const int64_t zoomedHeight = int64_t{height} * zoom;
  const int64_t longest = std::max(zoomedWidth, zoomedHeight);
  if (longest <= cell) {
    return {static_cast<int>(zoomedWidth), static_cast<int>(zoomedHeight), double(zoom)};
  }
  // The longer side fills the cell exactly; the shorter one keeps the proportion, at least 1.
  auto side = [&](int64_t zoomed) {
    if (zoomed == longest) return cell;
    // Rounded to nearest: 100 x 50 in a cell of 64 gives 64 x 32, from (50 * 64 + 50) / 100.
    const int64_t scaled = (zoomed * cell + longest / 2) / longest;
    return static_cast<int>(std::max<int64_t>(1, scaled));
  };
  // Divides by the unzoomed side, so Scale already includes the zoom.
  return {side(zoomedWidth), side(zoomedHeight), double(cell) / double(std::max(width, height))};
}

SheetRect SheetLayout::CellBox(int64_t position) const {
  const int64_t column = position % Columns;
  const int64_t row = position / Columns;
  // With the default layout, position 17 is column 1 of row 1, at x = 4 + 68 = 72 and y = 4 + 80 =
  // 84.
  return {Gap + column * PitchX(), Gap + row * PitchY(), Cell, Cell};
}

SheetRect SheetLayout::LabelBox(int64_t position) const {
  const SheetRect box = CellBox(position);
  return {box.X, box.Y + Cell, Cell, LabelHeight};
}

SheetRect SheetLayout::PictureRect(int64_t position, const CellFit& fit) const {
  const SheetRect box = CellBox(position);
  // An odd spare pixel goes to the right or bottom.
  return {box.X + (Cell - fit.Width) / 2, box.Y + (Cell - fit.Height) / 2, fit.Width, fit.Height};
}

int64_t SheetLayout::PositionAt(int64_t x, int64_t y, int64_t count) const {
  if (x < Gap || y < Gap) return -1;
  const int64_t column = (x - Gap) / PitchX();
  const int64_t row = (y - Gap) / PitchY();
  // A remainder of Cell or more lies in the gap right of a cell: with the defaults, x = 70 leaves
  // 66 and misses.
  if (column >= Columns || (x - Gap) % PitchX() >= Cell) return -1;
  if ((y - Gap) % PitchY() >= int64_t{Cell} + LabelHeight) return -1;
  const int64_t position = row * Columns + column;
  return position < count ? position : -1;
}

}  // namespace vorl
