/*
 * Works out window positions from rectangles alone; the caller has to apply the results.
 * PlaceBeside tries its four layouts in order and takes the first that fits, moving the main
 * window only in the third. PlaceOver centres instead, and both use Clamp to keep within the
 * available area.
 */
#include "ui/window_placement.h"

#include <algorithm>

namespace vorl {

namespace {

// low wins when high is below it, so in PlaceOver a window larger than available starts at its top
// or left edge.
int Clamp(int value, int low, int high) { return std::max(low, std::min(value, high)); }

}  // namespace

BesidePlacement PlaceBeside(QRect main, QSize wanted, QSize minimum, QRect available, int keepRight,
                            int gap) {
  const int height = std::min(wanted.height(), available.height());
  const int top = Clamp(main.top(), available.top(), available.bottom() + 1 - height);
  // right() is the last pixel inside: with available ending at 1919, main at 999 and a gap of 8,
  // 912 pixels remain.
  const int roomRight = available.right() - main.right() - gap;
  const int roomLeft = main.left() - available.left() - gap;
  const int width = wanted.width();
  BesidePlacement placed{main, {}};
  if (roomRight >= width) {
    placed.Other = QRect(main.right() + 1 + gap, top, width, height);
  } else if (roomLeft >= width) {
    placed.Other = QRect(main.left() - gap - width, top, width, height);
  } else if (main.width() + gap + width <= available.width()) {
    const int left = available.left() + (available.width() - main.width() - gap - width) / 2;
    placed.Main.moveLeft(left);
    placed.Other = QRect(left + main.width() + gap, top, width, height);
  } else {
    // Over the main window's left part: as wide as leaves its right column free, not narrower
    // than the window can be, not wider than the screen.
    const int free = main.right() + 1 - keepRight - available.left();
    // With free 900, a wanted width of 1000, minimum 400 and a screen 1280 wide this gives 900;
    // with free 300 it gives 400 and covers part of the kept column.
    const int narrowed = std::min({width, available.width(), std::max(minimum.width(), free)});
    placed.Other = QRect(available.left(), top, narrowed, height);
  }
  return placed;
}

QPoint PlaceOver(QRect main, QSize size, int menuBottom, QRect available) {
  const int left = main.left() + (main.width() - size.width()) / 2;
  const int top = std::max(menuBottom, main.top() + (main.height() - size.height()) / 2);
  return {Clamp(left, available.left(), available.right() + 1 - size.width()),
          Clamp(top, available.top(), available.bottom() + 1 - size.height())};
}

}  // namespace vorl
