#pragma once

#include <string>

#include "platform/settings_store.h"

namespace vorl {

inline constexpr const char* kSettingsKey = "\\Software\\Kestrune\\VORLImageViewer";

// The settings the main window keeps between runs. Each member says whether it was read, since a
// value that is missing or of another type ends the reading and leaves the rest as they were.
struct ViewerSettings {
  float Zoom = 0.0f;  // 0: not stored (the window then uses 1)
  bool Invert = false;
  bool Centre = false;
  std::string ImageEditor;
  bool AutoEdit = true;

  bool HasZoom = false;
  bool HasInvert = false;
  bool HasCentre = false;
  bool HasImageEditor = false;
  bool HasAutoEdit = false;
};

// Reads "Zoom" (8-byte binary double), "Invert" and "Centre" (32-bit integers), "ImageEditor"
// (string; missing reads as empty and the reading goes on) and "AutoEdit" (32-bit integer), in
// that order, stopping at the first value that is missing or of another type. A zoom that is not a
// finite number in (0, 8] is not used (a damaged file must not make the picture unmanageable).
ViewerSettings ReadViewerSettings(const SettingsKey& key);

// Writes the five values in the same order and types.
void WriteViewerSettings(SettingsKey& key, float zoom, bool invert, bool centre,
                         const std::string& imageEditor, bool autoEdit);

}  // namespace vorl
