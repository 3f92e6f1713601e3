/*
 * Builds the credit texts and the small portrait that goes with them. Each text is joined afresh
 * from build-time macros and returned by value, so no state is kept between calls. The portrait is
 * computed, not loaded: each pixel is tested against a few ellipses and rings and gets a palette
 * index.
 */
#include "about/credits.h"

#include <cmath>
#include <sstream>
#include <vector>

#include "about/credits_config.h"
#include "library/palette.h"

namespace vorl {

std::string ContactLink() {
  return std::string("mailto:") + VORL_CONTACT_ADDRESS +
         "?Subject=VORL Image Viewer v" VORL_VERSION;
}

std::string WrittenByText() { return std::string("Written by ") + VORL_AUTHOR_NAME; }

std::string WrittenByOfGroupText() { return WrittenByText() + " of " + VORL_AUTHOR_GROUP; }

std::string SpecialThanksText() {
  return std::string("Special thanks to ") + VORL_THANKS_FIRST + " & " + VORL_THANKS_SECOND;
}

std::string CreditsLine() {
  // The thanked people are given as one list separated by ";" and shown separated by ", ".
  std::string people;
  std::istringstream list(VORL_THANKED_PEOPLE);
  for (std::string name; std::getline(list, name, ';');) {
    // An empty piece, as from ";;", is dropped before a separator is added, so "A;;B" gives A and
    // B with one separator between them.
    if (name.empty()) continue;
    people += (people.empty() ? "" : ",  ") + name;
  }
  const std::string gap(24, ' ');
  return "     " + std::string(VORL_GAME_NAME) + "..." + gap + people + ".  " +
         "Sorry if I missed you :)" + "     " +
         "If you like this tool, please donate something in the game to the author!" + gap + gap;
}

Bitmap8 AuthorPicture() {
  // A cartoon face: round head, hair, eyes, smile, on a dark background.
  constexpr int kWidth = 63;
  constexpr int kHeight = 64;
  constexpr uint8_t kBackground = 162, kSkin = 67, kHair = 37, kEye = 0, kWhite = 255, kMouth = 55,
                    kShirt = 180;
  Bitmap8 picture(kWidth, kHeight);
  picture.SetPalette(BuiltInPalette());
  const double cx = 31.0, cy = 28.0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double dx = x - cx, dy = y - cy;
      const double head = (dx * dx) / (20.0 * 20.0) + (dy * dy) / (23.0 * 23.0);
      // Later tests paint over earlier ones, so their order is the stacking order: skin hides the
      // shirt at the neck, and the eyes and mouth come last.
      uint8_t index = kBackground;
      if (y > 50 && std::abs(dx) < 26 - (64 - y) / 3.0) index = kShirt;
      if (head <= 1.0) index = kSkin;
      // Hair is the head's outer rim above y = 18: at x = 31, y = 10 gives 324 / 529 = 0.61, while
      // y = 12 gives 0.48 and stays skin.
      if (head <= 1.0 && dy < -10 && head > 0.55) index = kHair;
      for (const double ex : {cx - 8, cx + 8}) {
        const double e = (x - ex) * (x - ex) / 16.0 + (y - (cy - 3)) * (y - (cy - 3)) / 9.0;
        if (e <= 1.0) index = kWhite;
        if ((x - ex) * (x - ex) + (y - (cy - 2)) * (y - (cy - 2)) <= 2.0) index = kEye;
      }
      const double smile = std::hypot(dx, dy - 1.0);
      if (dy > 5 && smile > 9.0 && smile < 11.0 && std::abs(dx) < 8) index = kMouth;
      picture.SetPixel(x, y, index);
    }
  }
  return picture;
}

}  // namespace vorl
