#pragma once

#include <string>

#include "platform/bitmap8.h"
#include "vorl_version.h"

namespace vorl {

inline constexpr const char* kVersionText = "Version " VORL_VERSION;

// The contact link: "mailto:" + the contact address + "?Subject=VORL Image Viewer v" + version.
std::string ContactLink();
// "Written by <author>" (About box) and "Written by <author> of <group>" (main window).
std::string WrittenByText();
std::string WrittenByOfGroupText();
// "Special thanks to <first> & <second>".
std::string SpecialThanksText();
// The scrolling credits line: the game's name, the thanks list, an apology and a request.
std::string CreditsLine();

// The About box's 63 × 64 portrait standing for the author, drawn in the built-in palette.
Bitmap8 AuthorPicture();

}  // namespace vorl
