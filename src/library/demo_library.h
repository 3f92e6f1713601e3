#pragma once

#include <string>

#include "platform/status.h"

namespace vorl {

// Writes a small demonstration library of our own drawings (shapes, gradients, a few empty 1 × 1
// slots, one 0 × 0 record) and its index file, of library type 1 or 2.
Status WriteDemoLibrary(const std::string& libraryPath, const std::string& indexPath,
                        int libraryType);

}  // namespace vorl
