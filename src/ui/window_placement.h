#pragma once

#include <QRect>

namespace vorl {

// Where a second window opens beside the main window, and where the main window then stands.
struct BesidePlacement {
  QRect Main;   // the main window's outer rectangle (moved only to make room)
  QRect Other;  // the second window's outer rectangle
};

// Places a window of the wanted outer size (at least minimum) beside main within available, gap
// pixels apart: to the right of it where there is room, else to the left; where neither side has
// room but both fit side by side, the main window moves aside so that the pair stands centred;
// where they cannot both fit, the second window is narrowed towards its minimum and laid over the
// main window's left part, so that the rightmost keepRight pixels of the main window (its
// controls) stay uncovered as far as the screen allows.
BesidePlacement PlaceBeside(QRect main, QSize wanted, QSize minimum, QRect available, int keepRight,
                            int gap = 8);

// Where a window of the given outer size opens by the main window: centred on it, below its menu
// bar, and kept within available.
QPoint PlaceOver(QRect main, QSize size, int menuBottom, QRect available);

}  // namespace vorl
