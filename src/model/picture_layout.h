#pragma once

namespace vorl {

// Apply Placements draws a picture from this point of its box, 150 pixels right and down, not
// scaled by the zoom; the placement, scaled, is added to it.
inline constexpr int kPlacementOrigin = 150;

// What decides where the shown picture stands in its box.
struct LayoutRequest {
  int PictureWidth = 0;  // the shown picture's own size, in pixels
  int PictureHeight = 0;
  float Zoom = 1.0f;
  bool AutoCentre = false;
  bool ApplyPlacements = false;
  int PlacementX = 0;  // the shown record's placement
  int PlacementY = 0;
  int BoxWidth = 0;  // the box's outer size: what Auto Centre centres in
  int BoxHeight = 0;
  int ViewportWidth = 0;  // the part of the box that shows what it scrolls over
  int ViewportHeight = 0;
};

// Where the picture is drawn, for both views (the window's scroll box and the page's).
//
// The picture is Round(size × zoom) pixels (half to even), its own size at 100 %. It stands
// centred in the box (Auto Centre; at 0 on an axis where it is not smaller than the box), or at
// the placement origin plus its placement × zoom (Apply Placements), or at the top left; the box
// scrolls over a canvas that holds it and is at least as large as the viewport.
//
// A placement that puts the picture left of (or above) the box's own top-left corner, as a
// negative placement at 200 % does, would leave that part where no scrolling reaches. So the
// canvas grows to the left (up) by that much instead: the picture stands at 0 on the canvas, and
// the box's own corner lies at OriginX, OriginY on it. A view keeps its scroll position relative
// to that origin (at OriginX, OriginY when the user has not scrolled), so it shows exactly what
// it showed before the canvas grew, and the rest of the picture is reached by scrolling left or
// up. Where nothing reaches past the corner the origin is 0, 0 and nothing changes.
struct PictureLayout {
  int Width = 0;  // the picture as drawn
  int Height = 0;
  bool Stretched = false;  // drawn scaled (the zoom is not 1), else at its own size
  int Left = 0;            // its top-left corner on the canvas; never negative
  int Top = 0;
  int CanvasWidth = 0;  // what the box scrolls over
  int CanvasHeight = 0;
  int OriginX = 0;  // where the box's own top-left corner lies on the canvas
  int OriginY = 0;
};

PictureLayout LayOutPicture(const LayoutRequest& request);

// A size or position scaled by the zoom and rounded as every conversion to whole pixels is (half
// to even): the picture's size, a placement, a Play Range frame and its canvas.
int ScaledByZoom(int value, float zoom);

}  // namespace vorl
