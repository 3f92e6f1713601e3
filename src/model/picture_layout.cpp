#include "model/picture_layout.h"

#include <algorithm>

#include "platform/integer_text.h"

namespace vorl {

namespace {

int Round(double value) { return static_cast<int>(RoundHalfEven(value)); }

}  // namespace

int ScaledByZoom(int value, float zoom) { return Round(value * double(zoom)); }

PictureLayout LayOutPicture(const LayoutRequest& request) {
  PictureLayout layout;
  layout.Stretched = request.Zoom != 1.0f;
  layout.Width =
      layout.Stretched ? ScaledByZoom(request.PictureWidth, request.Zoom) : request.PictureWidth;
  layout.Height =
      layout.Stretched ? ScaledByZoom(request.PictureHeight, request.Zoom) : request.PictureHeight;
  // Where the picture stands in the box's own coordinates; only a placement takes it below 0.
  int left = 0;
  int top = 0;
  if (request.AutoCentre) {
    left = request.BoxWidth > layout.Width
               ? Round(request.BoxWidth / 2.0) - Round(layout.Width / 2.0)
               : 0;
    top = request.BoxHeight > layout.Height
              ? Round(request.BoxHeight / 2.0) - Round(layout.Height / 2.0)
              : 0;
  } else if (request.ApplyPlacements) {
    left = kPlacementOrigin;
    top = kPlacementOrigin;
  }
  if (request.ApplyPlacements) {
    left += ScaledByZoom(request.PlacementX, request.Zoom);
    top += ScaledByZoom(request.PlacementY, request.Zoom);
  }
  // The canvas reaches as far left and up as the picture does, so all of it can be scrolled to.
  layout.OriginX = std::max(0, -left);
  layout.OriginY = std::max(0, -top);
  layout.Left = left + layout.OriginX;
  layout.Top = top + layout.OriginY;
  layout.CanvasWidth = std::max(layout.OriginX + request.ViewportWidth, layout.Left + layout.Width);
  layout.CanvasHeight =
      std::max(layout.OriginY + request.ViewportHeight, layout.Top + layout.Height);
  return layout;
}

}  // namespace vorl
