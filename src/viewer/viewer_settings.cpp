/*
 * Turns the viewer's stored settings into typed values and back, through a SettingsKey that the
 * caller supplies. The main settings form a chain read in a fixed order, where one unusable value
 * ends the reading and the Has flags tell the caller how far it got. Dialog folders, the undo
 * choice and the export format are read one by one, so a bad one affects nothing else. Writers
 * must use the names and types the readers look for, or the value reads as not stored.
 */
#include "viewer/viewer_settings.h"

#include <cmath>
#include <cstring>

#include "platform/paths.h"

namespace vorl {

namespace {

// A value of another type gives null just like a missing one, so callers need a single test.
const SettingsValue* FindTyped(const SettingsKey& key, const char* name, SettingsType type) {
  const SettingsValue* value = key.Find(name);
  return value != nullptr && value->Type == type ? value : nullptr;
}

}  // namespace

ViewerSettings ReadViewerSettings(const SettingsKey& key) {
  ViewerSettings settings;
  const SettingsValue* zoom = FindTyped(key, "Zoom", SettingsType::Binary);
  // The size is checked before the copy below, which takes exactly 8 bytes. A 4-byte value ends
  // the reading here, with every member at its default.
  if (zoom == nullptr || zoom->Binary.size() != sizeof(double)) return settings;
  double stored = 0.0;
  std::memcpy(&stored, zoom->Binary.data(), sizeof stored);
  // Set before the range test: a stored 9.0 or NaN counts as read, leaves Zoom at 0 and lets the
  // reading go on to Invert.
  settings.HasZoom = true;
  if (std::isfinite(stored) && stored > 0.0 && stored <= 8.0) {
    settings.Zoom = static_cast<float>(stored);
  }

  const SettingsValue* invert = FindTyped(key, "Invert", SettingsType::Int32);
  if (invert == nullptr) return settings;
  settings.Invert = invert->Integer != 0;
  settings.HasInvert = true;

  const SettingsValue* centre = FindTyped(key, "Centre", SettingsType::Int32);
  if (centre == nullptr) return settings;
  settings.Centre = centre->Integer != 0;
  settings.HasCentre = true;

  // Uses Find rather than FindTyped because the two failures differ here: a missing editor goes on
  // to AutoEdit with an empty path, while one of another type ends the reading.
  if (const SettingsValue* editor = key.Find("ImageEditor"); editor != nullptr) {
    if (editor->Type != SettingsType::String) return settings;
    settings.ImageEditor = editor->Text;
  }
  settings.HasImageEditor = true;

  const SettingsValue* autoEdit = FindTyped(key, "AutoEdit", SettingsType::Int32);
  if (autoEdit == nullptr) return settings;
  settings.AutoEdit = autoEdit->Integer != 0;
  settings.HasAutoEdit = true;
  return settings;
}

void WriteViewerSettings(SettingsKey& key, float zoom, bool invert, bool centre,
                         const std::string& imageEditor, bool autoEdit) {
  // Widened to double because ReadViewerSettings accepts only 8 bytes. Every float fits a double
  // exactly, so the zoom reads back unchanged.
  const double stored = zoom;
  std::vector<uint8_t> bytes(sizeof stored);
  std::memcpy(bytes.data(), &stored, sizeof stored);
  key.SetBinary("Zoom", bytes);
  key.SetInt32("Invert", invert ? 1 : 0);
  key.SetInt32("Centre", centre ? 1 : 0);
  key.SetString("ImageEditor", imageEditor);
  key.SetInt32("AutoEdit", autoEdit ? 1 : 0);
}

const char* DialogFolderValueName(DialogPurpose purpose) {
  switch (purpose) {
    case DialogPurpose::Open:
      return "OpenFolder";
    case DialogPurpose::Export:
      return "ExportFolder";
    case DialogPurpose::Import:
      return "ImportFolder";
    case DialogPurpose::Editor:
      return "EditorFolder";
    case DialogPurpose::Merge:
      return "MergeFolder";
    case DialogPurpose::ExportRange:
      return "ExportRangeFolder";
    case DialogPurpose::BuildImages:
      return "BuildImageFolder";
  }
  // Reached only by a value outside the enum. With no default label, a compiler can warn when a
  // new purpose lacks its case.
  return "";
}

// The purpose's numeric value is the array index, so the enum must count up from 0 and
// kDialogPurposes must list each purpose once.
DialogFolders ReadDialogFolders(const SettingsKey& key) {
  DialogFolders folders;
  for (DialogPurpose purpose : kDialogPurposes) {
    const SettingsValue* value =
        FindTyped(key, DialogFolderValueName(purpose), SettingsType::String);
    if (value != nullptr) folders[static_cast<size_t>(purpose)] = value->Text;
  }
  return folders;
}

void WriteDialogFolders(SettingsKey& key, const DialogFolders& folders) {
  for (DialogPurpose purpose : kDialogPurposes) {
    const std::string& folder = folders[static_cast<size_t>(purpose)];
    // An empty folder means not known, and writing it would wipe out the one stored earlier.
    if (!folder.empty()) key.SetString(DialogFolderValueName(purpose), folder);
  }
}

bool ReadKeepUndoHistory(const SettingsKey& key) {
  const SettingsValue* value = FindTyped(key, kKeepUndoHistoryValue, SettingsType::Int32);
  // Missing or of another type gives true; only a stored 0 turns the history off.
  return value == nullptr || value->Integer != 0;
}

void WriteKeepUndoHistory(SettingsKey& key, bool keep) {
  key.SetInt32(kKeepUndoHistoryValue, keep ? 1 : 0);
}

PictureFormat ReadExportFormat(const SettingsKey& key) {
  const SettingsValue* value = FindTyped(key, kExportFormatValue, SettingsType::String);
  PictureFormat format = PictureFormat::Bmp;
  // Set again after a failed parse, so the result does not depend on what the parse left in
  // format.
  if (value != nullptr && !ParsePictureFormat(value->Text, format)) format = PictureFormat::Bmp;
  return format;
}

void WriteExportFormat(SettingsKey& key, PictureFormat format) {
  key.SetString(kExportFormatValue, format == PictureFormat::Png ? "png" : "bmp");
}

// Existence is tested at each call, so a remembered folder that was deleted or is on an unplugged
// drive falls through to the library's folder, then to the home folder.
std::string InitialDialogFolder(const std::string& remembered, const std::string& libraryPath) {
  if (!remembered.empty() && FolderExists(remembered)) return remembered;
  std::string libraryFolder = GetFileFolder(libraryPath);
  if (!libraryFolder.empty() && FolderExists(libraryFolder)) return libraryFolder;
  return HomeFolder();
}

}  // namespace vorl
