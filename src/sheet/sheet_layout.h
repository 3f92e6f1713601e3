#pragma once

#include <cstdint>

namespace vorl {

// How a picture of width × height pixels is drawn in a square cell: enlarged by the sheet's zoom,
// then shrunk (never enlarged) until it fits; Scale is the factor from the record's pixels to
// the drawn ones. A picture with no pixels draws as 0 × 0.
struct CellFit {
  int Width = 0;
  int Height = 0;
  double Scale = 1.0;
  friend bool operator==(const CellFit&, const CellFit&) = default;
};

CellFit FitToCell(int width, int height, int cell, int zoom = 1);

struct SheetRect {
  int64_t X = 0;
  int64_t Y = 0;
  int64_t Width = 0;
  int64_t Height = 0;
  friend bool operator==(const SheetRect&, const SheetRect&) = default;
};

// The grid of a sheet: Columns cells a row, each a Cell × Cell square for the picture with a
// strip of LabelHeight under it for the image number; Gap pixels between the cells and around
// the edge. Positions count the cells from the first one shown, row by row.
struct SheetLayout {
  int Columns = 16;
  int Cell = 64;
  int LabelHeight = 12;
  int Gap = 4;

  int64_t PitchX() const { return int64_t{Cell} + Gap; }
  int64_t PitchY() const { return int64_t{Cell} + LabelHeight + Gap; }
  int64_t Rows(int64_t count) const { return count <= 0 ? 0 : (count + Columns - 1) / Columns; }
  int64_t Width() const { return Columns * PitchX() + Gap; }
  int64_t Height(int64_t count) const { return Rows(count) * PitchY() + Gap; }

  SheetRect CellBox(int64_t position) const;
  SheetRect LabelBox(int64_t position) const;
  // The picture's pixels: fit centred in the cell's box.
  SheetRect PictureRect(int64_t position, const CellFit& fit) const;
  // The position whose box or label holds the point, or -1 (the gaps, beyond the last cell).
  int64_t PositionAt(int64_t x, int64_t y, int64_t count) const;
};

}  // namespace vorl
