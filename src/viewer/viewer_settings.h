#pragma once

#include <array>
#include <iterator>
#include <string>

#include "platform/picture_file.h"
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

// What a file dialog is for; each purpose remembers the folder it last used.
// ExportRange and BuildImages are the folder pickers of Export Range and Build New Library.
enum class DialogPurpose { Open, Export, Import, Editor, Merge, ExportRange, BuildImages };
inline constexpr DialogPurpose kDialogPurposes[] = {
    DialogPurpose::Open,       DialogPurpose::Export, DialogPurpose::Import,
    DialogPurpose::Editor,     DialogPurpose::Merge,  DialogPurpose::ExportRange,
    DialogPurpose::BuildImages};

// The settings value that keeps a purpose's folder ("OpenFolder", "ExportFolder", ...). These are
// extra values beside the five above: each is read on its own, and a missing one or one of another
// type is just not there.
const char* DialogFolderValueName(DialogPurpose purpose);

// The folders stored for each purpose, indexed by the purpose; empty when not stored.
using DialogFolders = std::array<std::string, std::size(kDialogPurposes)>;
DialogFolders ReadDialogFolders(const SettingsKey& key);
// Writes the folders that are known; the others stay as the key holds them.
void WriteDialogFolders(SettingsKey& key, const DialogFolders& folders);

// "KeepUndoHistory" (32-bit integer), an extra value read on its own: whether the window records
// its edits in the library's undo journal. On unless stored as 0.
inline constexpr const char* kKeepUndoHistoryValue = "KeepUndoHistory";
bool ReadKeepUndoHistory(const SettingsKey& key);
void WriteKeepUndoHistory(SettingsKey& key, bool keep);

// "ExportFormat" (string "bmp" or "png"), an extra value read on its own: the picture format Export
// and Export Range chose last, proposed by both next time. BMP unless stored as "png".
inline constexpr const char* kExportFormatValue = "ExportFormat";
PictureFormat ReadExportFormat(const SettingsKey& key);
void WriteExportFormat(SettingsKey& key, PictureFormat format);

// Where a file dialog starts: the folder last used for its purpose while it still exists, else the
// open library's folder (libraryPath may be empty), else the user's home folder.
std::string InitialDialogFolder(const std::string& remembered, const std::string& libraryPath);

}  // namespace vorl
