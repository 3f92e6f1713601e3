// Where the contact sheet opens beside the main window, and Play Range by it.
#include <gtest/gtest.h>

#include <string>

#include "ui/window_placement.h"

namespace vorl {
namespace {

// The main window at its design size (605 × 486 outer), the sheet 656 × 520 outer, at least
// 460 wide; the main window's right column is 212 pixels.
constexpr QSize kSheet(656, 520);
constexpr QSize kSheetMinimum(460, 200);
constexpr int kRightColumn = 212;

TEST(PlaceBeside, StandsBesideTheMainWindowWhereTheScreenHasRoom) {
  const struct {
    const char* Name;
    QRect Screen;
    QRect Main;
    QRect Sheet;    // expected
    QPoint MainAt;  // expected main window position
  } cases[] = {
      // Room on the right.
      {"wide", {0, 0, 1920, 1080}, {100, 100, 605, 486}, {713, 100, 656, 520}, {100, 100}},
      // Room only on the left.
      {"left", {0, 0, 1920, 1080}, {1300, 100, 605, 486}, {636, 100, 656, 520}, {1300, 100}},
      // 1280 wide, main centred: neither side has room, the pair fits once the main moves.
      {"1280", {0, 0, 1280, 1024}, {337, 269, 605, 486}, {618, 269, 656, 520}, {5, 269}},
      // Scale 2 (640 logical pixels): the sheet leaves the right column of the main window free
      // as far as its minimum width allows.
      {"scale2", {0, 0, 640, 512}, {17, 13, 605, 486}, {0, 0, 460, 512}, {17, 13}},
  };
  for (const auto& c : cases) {
    const BesidePlacement placed =
        PlaceBeside(c.Main, kSheet, kSheetMinimum, c.Screen, kRightColumn);
    EXPECT_EQ(placed.Other, c.Sheet) << c.Name;
    EXPECT_EQ(placed.Main.topLeft(), c.MainAt) << c.Name;
    EXPECT_TRUE(c.Screen.contains(placed.Other)) << c.Name;
    if (std::string(c.Name) != "scale2") {
      EXPECT_FALSE(placed.Other.intersects(placed.Main)) << c.Name;
    }
  }
}

TEST(PlaceOver, CentresOnTheMainWindowBelowItsMenuBarWithinTheScreen) {
  const QRect screen(0, 0, 1280, 1024);
  EXPECT_EQ(PlaceOver({300, 200, 605, 486}, {420, 200}, 230, screen), QPoint(392, 343));
  // Taller than the main window: its top stays below the menu bar.
  EXPECT_EQ(PlaceOver({300, 200, 605, 486}, {420, 700}, 230, screen), QPoint(392, 230));
  // Near the screen's corner: kept on the screen, never at its top-left over the menu bar.
  EXPECT_EQ(PlaceOver({1000, 900, 605, 486}, {420, 300}, 930, screen), QPoint(860, 724));
}

}  // namespace
}  // namespace vorl
