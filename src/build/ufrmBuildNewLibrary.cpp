/*
 * A fixed-size dialog that collects the settings for a new library, runs BuildLibrary with them
 * and reports the outcome. The constructor lays out the controls, and each show event fills them
 * from the members for library type, base name, end image and source index path, which therefore
 * need their values before the dialog is shown. The Build button turns the boxes into a
 * BuildRequest and runs the build inside the click handler. FBuilding is set for that time,
 * because clicks and close requests can still arrive while progress is pumped.
 */
#include "build/ufrmBuildNewLibrary.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "build/library_builder.h"
#include "platform/integer_text.h"
#include "platform/paths.h"
#include "ui/gauge.h"
#include "ui/gauge_progress.h"
#include "ui/ui_services.h"

namespace vorl {

namespace {

// The parent owns the label. There is no layout, so the label is placed by hand and sized to its
// text. Pass out only for a label whose text changes later; the white text is meant for the black
// window.
void Label(QWidget* parent, const QString& text, QPoint at, const char* name = nullptr,
           QLabel** out = nullptr) {
  auto* label = new QLabel(text, parent);
  if (name != nullptr) label->setObjectName(name);
  QFont tahoma("Tahoma");
  tahoma.setPixelSize(11);
  label->setFont(tahoma);
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(colours);
  label->move(at);
  label->adjustSize();
  if (out != nullptr) *out = label;
}

// The parent owns the box; the returned pointer is for later access only.
QLineEdit* Edit(QWidget* parent, const char* name, const QString& text, QRect rect) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(name);
  edit->setGeometry(rect);
  return edit;
}

// Adds a slash only where none is present: "/data/Images" becomes "/data/Images/", and a second
// call changes nothing. An empty folder becomes "/".
QString WithTrailingSeparator(QString folder) {
  if (!folder.endsWith('/')) folder += '/';
  return folder;
}

}  // namespace

// Has no slash at the end. The box first shows it that way, and the separator is added when a
// folder is picked or a build starts.
std::string DefaultImageFolder() { return HomeFolder() + "/Images"; }

// Positions are in fixed pixels, which is why the window cannot be resized. Every control has this
// dialog as its parent and is deleted with it. The file names and end image given here are
// placeholders until FormShow replaces them.
TfrmBuildNewLibrary::TfrmBuildNewLibrary(UiServices& ui, QWidget* parent)
    : QDialog(parent), FUi(ui) {
  setObjectName("frmBuildNewLibrary");
  setWindowTitle("Build New Library");
  setWindowFlags(Qt::Dialog | Qt::Tool);
  setFixedSize(429, 220);
  setAutoFillBackground(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);

  Label(this, "Image Folder :", {8, 12});
  edtImageFolder = Edit(this, "edtImageFolder", QString::fromStdString(DefaultImageFolder()),
                        QRect(112, 8, 289, 21));
  // The folder can be changed only through the browse button, so each new value passes through
  // sbImageFolderClick.
  edtImageFolder->setReadOnly(true);
  sbImageFolder = new QToolButton(this);
  sbImageFolder->setObjectName("sbImageFolder");
  sbImageFolder->setText("...");
  sbImageFolder->setGeometry(401, 8, 23, 23);
  Label(this, "Library (.wil) :", {8, 36});
  edtWIL = Edit(this, "edtWIL", "/", QRect(112, 32, 289, 21));
  Label(this, "Index (.wix) :", {8, 60});
  edtWIX = Edit(this, "edtWIX", "/", QRect(112, 56, 289, 21));
  Label(this, "Start Image :", {8, 84});
  edtStartImage = Edit(this, "edtStartImage", "0", QRect(112, 80, 97, 21));
  edtStartImage->setEnabled(false);
  Label(this, "Library Type : 1", {298, 84}, "lblLibraryType", &lblLibraryType);
  Label(this, "End Image :", {8, 108});
  edtEndImage = Edit(this, "edtEndImage", "0", QRect(112, 104, 97, 21));

  cbOriginalWIX = new QCheckBox("Found Original .wix", this);
  cbOriginalWIX->setObjectName("cbOriginalWIX");
  cbOriginalWIX->setGeometry(296, 112, 121, 17);
  cbOriginalWIX->setFocusPolicy(Qt::NoFocus);
  cbOriginalWIX->hide();
  cbFastHDDIO =
      new QCheckBox("Fast HDD IO Mode (improves performance only on fast hard drives)", this);
  cbFastHDDIO->setObjectName("cbFastHDDIO");
  cbFastHDDIO->setGeometry(8, 136, 415, 17);
  QPalette white = cbFastHDDIO->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  cbFastHDDIO->setPalette(white);

  gBuild = new Gauge(Qt::Horizontal, this);
  gBuild->setObjectName("gBuild");
  gBuild->setGeometry(5, 161, 419, 20);
  gBuild->SetColours(Qt::blue, Qt::white);
  btnBuild = new QPushButton("&Build", this);
  btnBuild->setObjectName("btnBuild");
  btnBuild->setGeometry(269, 189, 75, 25);
  btnCancel = new QPushButton("&Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(349, 189, 75, 25);

  // Each call links one pair, so the calls must follow the order of the chain. The disabled start
  // box is left out.
  setTabOrder(edtImageFolder, edtWIL);
  setTabOrder(edtWIL, edtWIX);
  setTabOrder(edtWIX, edtEndImage);
  setTabOrder(edtEndImage, cbFastHDDIO);
  setTabOrder(cbFastHDDIO, btnBuild);
  setTabOrder(btnBuild, btnCancel);

  connect(sbImageFolder, &QToolButton::clicked, this, &TfrmBuildNewLibrary::sbImageFolderClick);
  connect(btnBuild, &QPushButton::clicked, this, &TfrmBuildNewLibrary::btnBuildClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmBuildNewLibrary::btnCancelClick);
  // The box only mirrors whether the original index file was found; it cannot be changed by hand.
  connect(cbOriginalWIX, &QCheckBox::clicked, this,
          [this] { cbOriginalWIX->setChecked(!FSourceIndexPath.empty()); });
}

// The base class handles the event first. FormShow then runs on every show event, so text typed
// into the boxes it fills is replaced.
void TfrmBuildNewLibrary::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

// With a base name of "/data/Items" the suggested files are "/data/Items1.wil" and
// "/data/Items1.wix". The added 1 keeps them apart from files named after the base alone;
// BuildLibrary refuses a new path that is the same file as a source.
void TfrmBuildNewLibrary::FormShow() {
  cbOriginalWIX->setChecked(!FSourceIndexPath.empty());
  lblLibraryType->setText(QString("Library Type : %1").arg(FLibraryType));
  edtWIL->setText(QString::fromStdString(FBaseName + "1.wil"));
  edtWIX->setText(QString::fromStdString(FBaseName + "1.wix"));
  edtEndImage->setText(QString::number(FEndImage));
}

void TfrmBuildNewLibrary::sbImageFolderClick() {
  QString folder = FUi.BrowseForFolder("Please specify a directory");
  // An empty answer selects the default folder; it does not keep the folder chosen before.
  if (folder.isEmpty()) folder = QString::fromStdString(DefaultImageFolder());
  edtImageFolder->setText(WithTrailingSeparator(folder));
}

// Checks the end image, fills the request, runs the build to its end and shows one message. The
// paths are not checked here; BuildLibrary does that and reports through the result.
void TfrmBuildNewLibrary::btnBuildClick() {
  if (FBuilding) return;
  int32_t endImage = 0;
  const QString endText = edtEndImage->text();
  // Text that is not a number ends the dialog after the message, before any file is touched.
  if (!ParseInteger(endText.toStdString(), endImage)) {
    FUi.ShowError("'" + endText + "' is not a valid integer value");
    accept();
    return;
  }
  // The end image is included in the build: 99 gives a library of 100 images, and -1 gives one
  // with headers and no image.
  FEndImage = endImage;
  // The Start Image box is disabled and holds "0"; text that is not a number keeps the start.
  (void)ParseInteger(edtStartImage->text().toStdString(), FStartImage);

  BuildRequest request;
  request.LibraryType = FLibraryType;
  request.SourceLibraryPath = FSourceLibraryPath;
  request.SourceIndexPath = FSourceIndexPath;
  request.ImageFolder = WithTrailingSeparator(edtImageFolder->text()).toStdString();
  request.StartImage = FStartImage;
  request.EndImage = FEndImage;
  request.NewLibraryPath = edtWIL->text().toStdString();
  request.NewIndexPath = edtWIX->text().toStdString();
  request.FastMode = cbFastHDDIO->isChecked();

  FBuilding = true;
  btnBuild->setEnabled(false);  // a second click would start a second build over the same files
  BuildResult result;
  {
    // The inner block ends the busy cursor and the progress object before a message box opens.
    CursorGuard hourGlass(FUi);
    GaugeProgress progress(gBuild, FUi);
    result = BuildLibrary(request, &progress);
  }
  FBuilding = false;
  const QString message = QString::fromStdString(result.Message);
  if (result.ShowsBeep()) FUi.Beep();
  // A wrong colour depth is shown as information although the build stopped early; a bitmap that
  // cannot be loaded and any other failure are shown as errors.
  switch (result.Outcome) {
    case BuildOutcome::Complete:
    case BuildOutcome::IncorrectColourDepth:
      FUi.ShowInformation(message);
      break;
    case BuildOutcome::ErrorLoading:
    case BuildOutcome::Failed:
      FUi.ShowError(message);
      break;
  }
  // The dialog is accepted whatever the outcome, so an accepted dialog does not tell the caller
  // that a library was built.
  accept();
}

void TfrmBuildNewLibrary::btnCancelClick() {
  // Ignored during a build: the build is still running further up the call stack and uses this
  // dialog's gauge.
  if (!FBuilding) reject();
}

void TfrmBuildNewLibrary::closeEvent(QCloseEvent* event) {
  // The close box does not stop a running build; the dialog closes when it has ended.
  if (FBuilding) {
    // Without this the event would stay accepted and Qt would close the window.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace vorl
