#pragma once

#include <QString>
#include <memory>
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
class LibrarySession;
class UiServices;

// The Build New Library dialog: turns an export folder tree of bitmaps and placement files into a
// new library file and index file whose headers come from the library open in the session. The
// build reads that library through the session's stream, so the library stays held, open and
// shown; it runs through the session's runner, off the window's thread, with the gauge showing
// its percent. A build never replaces the library it reads (the core refuses the open library and
// its index as new files before anything is written).
class TfrmBuildNewLibrary : public GuardedDialog {
  Q_OBJECT

 public:
  // Takes the open library's type, name, last image number and paths from the session.
  TfrmBuildNewLibrary(std::shared_ptr<LibrarySession> session, UiServices& ui,
                      QWidget* parent = nullptr);

  // Inputs: from the session (the design's hand-off fields).
  int FLibraryType = 1;
  std::string FBaseName;         // the open library's name without folder and last four characters
  int32_t FEndImage = 0;         // the open library's last image number
  std::string FSourceIndexPath;  // the open library's index file
  std::string FSourceLibraryPath;
  // The folder the image folder picker starts in (the one used last); after the dialog, the
  // folder chosen last. Empty: the picker starts where the platform chooses.
  QString FImageFolder;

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
  // A build refused by depth at a picture whose colours can be mapped: asks first (before any
  // message), shows the picture mapped beside it as it was, and on confirmation sets the request
  // to map colours (Map). No when the user declined; Failed when the picture could not be read
  // again (said in an error box, with the refusal's note that nothing was written).
  enum class MapAnswer { Map, No, Failed };
  MapAnswer MayMapColours(const BuildResult& refused, BuildRequest& request);

  std::shared_ptr<LibrarySession> FSession;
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

// Image > Build New Library: shows the dialog modally over parent, its image folder picker starting
// in imageFolder (empty: where the platform chooses), which is then the folder chosen last.
void ShowBuildNewLibrary(const std::shared_ptr<LibrarySession>& session, UiServices& ui,
                         QWidget* parent, std::string& imageFolder);

// The image folder the dialog starts with: the user's home folder followed by "/Images".
std::string DefaultImageFolder();

}  // namespace vorl
