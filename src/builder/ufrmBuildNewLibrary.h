#pragma once

#include <QString>
#include <functional>
#include <string>

#include "ui/busy.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace vorl {

struct BuildRequest;
struct BuildResult;
class Gauge;
class Progress;
class UiServices;

// The Build New Library dialog: turns an export folder tree of bitmaps and placement files into a
// new library file and index file whose headers come from the library open in the main window.
class TfrmBuildNewLibrary : public GuardedDialog {
  Q_OBJECT

 public:
  explicit TfrmBuildNewLibrary(UiServices& ui, QWidget* parent = nullptr);

  // Inputs, set by the opener before the dialog is shown.
  int FLibraryType = 1;
  std::string FBaseName;         // the open library's name without folder and last four characters
  int32_t FEndImage = 0;         // the open library's last image number
  std::string FSourceIndexPath;  // the open library's index file
  std::string FSourceLibraryPath;
  // The folder the image folder picker starts in (the one used last); after the dialog, the
  // folder chosen last. Empty: the picker starts where the platform chooses.
  QString FImageFolder;
  // When set, the build runs through it (the opener runs it off the window's thread, showing
  // percents on the given progress) instead of on the dialog's thread.
  std::function<BuildResult(const BuildRequest& request, Progress* shown)> FRunBuild;

  // Read when a build starts.
  int32_t FStartImage = 0;

  void FormShow();
  void sbImageFolderClick();
  void btnBuildClick();
  void btnCancelClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Asks before a build replaces an existing library or index file; true to go on.
  bool MayReplaceExistingFiles();
  // Runs a build with the gauge and the hour-glass, the dialog held open until it ends.
  BuildResult RunBuild(const BuildRequest& request);
  // The message a build ends with (beep first for the design's three), with what it chose.
  void ShowResult(const BuildResult& result);
  // After "Incorrect Colour Depth!" for a picture whose colours can be mapped: asks, shows the
  // picture mapped beside it as it was, and on confirmation sets the request to map colours.
  bool MayMapColours(const std::string& picturePath, BuildRequest& request);

  UiServices& FUi;

  QLineEdit* edtImageFolder = nullptr;
  QToolButton* sbImageFolder = nullptr;
  QLineEdit* edtWIL = nullptr;
  QLineEdit* edtWIX = nullptr;
  QLineEdit* edtStartImage = nullptr;
  QLabel* lblLibraryType = nullptr;
  QLineEdit* edtEndImage = nullptr;
  QCheckBox* cbOriginalWIX = nullptr;
  QCheckBox* cbFastHDDIO = nullptr;
  Gauge* gBuild = nullptr;
  QPushButton* btnBuild = nullptr;
  QPushButton* btnCancel = nullptr;
};

// The image folder the dialog starts with: the user's home folder followed by "/Images".
std::string DefaultImageFolder();

}  // namespace vorl
