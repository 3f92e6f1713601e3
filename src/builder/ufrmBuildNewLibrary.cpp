/*
 * Shows the dialog that collects an image folder, two output paths and an end image, runs a
 * library build from them and reports how it ended. Library type, last image index and source
 * paths come from the session's open library when the dialog is constructed, and are put into the
 * boxes when it is shown. A click on Build turns the boxes into one BuildRequest, which RunBuild
 * hands to BuildLibrary through the session. If the build is refused over a picture whose colours
 * can be mapped, MayMapColours asks the user and changes that same request, and a second RunBuild
 * uses it.
 */
#include "builder/ufrmBuildNewLibrary.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "builder/library_builder.h"
#include "colour/palette_match.h"
#include "exchange/record_picture.h"
#include "library/index_path.h"
#include "library/palette.h"
#include "platform/integer_text.h"
#include "platform/paths.h"
#include "session/library_session.h"
#include "ui/bitmap_image.h"
#include "ui/gauge.h"
#include "ui/gauge_progress.h"
#include "ui/readable.h"
#include "ui/ui_services.h"

namespace vorl {

namespace {

// Labels end before the edit boxes at 112 (the left column) or the form's right edge.
constexpr int kFormWidth = 429;
constexpr int kTextGap = 4;
// Labels of the left column start at 8, so 112 - 4 - 8 leaves them 100 pixels. Moving the edit
// boxes means changing the 112 here and in the constructor's rectangles together.
constexpr int kLeftColumnRoom = 112 - kTextGap - 8;

// The label belongs to parent, which deletes it. Pass out only for a label whose text changes
// later, as the library type's does.
void Label(QWidget* parent, const QString& text, QPoint at, int room, const char* name = nullptr,
           QLabel** out = nullptr) {
  auto* label = new QLabel(text, parent);
  if (name != nullptr) label->setObjectName(name);
  label->setFont(DesignFont("Tahoma", 11));
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(colours);
  label->move(at);
  FitLabel(label, room);
  if (out != nullptr) *out = label;
}

QLineEdit* Edit(QWidget* parent, const char* name, const QString& text, QRect rect) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(name);
  edit->setGeometry(rect);
  return edit;
}

// Appends a slash only where none ends the text: "/a/Images" becomes "/a/Images/", and that result
// passes through unchanged. It can therefore be applied both when the folder is shown and again
// when the request is filled.
QString WithTrailingSeparator(QString folder) {
  if (!folder.endsWith('/')) folder += '/';
  return folder;
}

}  // namespace

std::string DefaultImageFolder() { return HomeFolder() + "/Images"; }

// Builds the controls at fixed positions and then copies what the build needs from the session.
// The widgets are children of the dialog, so the raw pointers kept to them need no deletion.
TfrmBuildNewLibrary::TfrmBuildNewLibrary(std::shared_ptr<LibrarySession> session, UiServices& ui,
                                         QWidget* parent)
    : GuardedDialog(parent), FSession(std::move(session)), FUi(ui) {
  setObjectName("frmBuildNewLibrary");
  setWindowTitle("Build New Library");
  setWindowFlags(Qt::Dialog | Qt::Tool);
  setFixedSize(kFormWidth, 220);
  setFont(DesignFont("MS Sans Serif", 11));
  // The black set in the palette below is painted only because the widget fills its own
  // background.
  setAutoFillBackground(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);

  Label(this, "Image Folder :", {8, 12}, kLeftColumnRoom);
  edtImageFolder = Edit(this, "edtImageFolder", QString::fromStdString(DefaultImageFolder()),
                        QRect(112, 8, 289, 21));
  edtImageFolder->setReadOnly(true);
  sbImageFolder = new QToolButton(this);
  sbImageFolder->setObjectName("sbImageFolder");
  sbImageFolder->setText("...");
  sbImageFolder->setGeometry(401, 8, 23, 23);
  Label(this, "Library (.wil) :", {8, 36}, kLeftColumnRoom);
  edtWIL = Edit(this, "edtWIL", "/", QRect(112, 32, 289, 21));
  Label(this, "Index (.wix) :", {8, 60}, kLeftColumnRoom);
  edtWIX = Edit(this, "edtWIX", "/", QRect(112, 56, 289, 21));
  Label(this, "Start Image :", {8, 84}, kLeftColumnRoom);
  edtStartImage = Edit(this, "edtStartImage", "0", QRect(112, 80, 97, 21));
  edtStartImage->setEnabled(false);
  Label(this, "Library Type : 1", {298, 84}, kFormWidth - kTextGap - 298, "lblLibraryType",
        &lblLibraryType);
  Label(this, "End Image :", {8, 108}, kLeftColumnRoom);
  edtEndImage = Edit(this, "edtEndImage", "0", QRect(112, 104, 97, 21));

  cbOriginalWIX = new QCheckBox("Found Original .wix", this);
  cbOriginalWIX->setObjectName("cbOriginalWIX");
  cbOriginalWIX->setGeometry(296, 112, 121, 17);
  cbOriginalWIX->setFocusPolicy(Qt::NoFocus);
  cbOriginalWIX->hide();
  cbFastHDDIO =
      new QCheckBox("Fast HDD IO Mode (improves performance only on fast hard drives)", this);
  cbFastHDDIO->setObjectName("cbFastHDDIO");
  cbFastHDDIO->setGeometry(8, 136, 345, 17);
  QPalette white = cbFastHDDIO->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  cbFastHDDIO->setPalette(white);
  // Each room runs from the box's left edge to 4 pixels before the form's right edge: 429 - 4 - 8
  // = 417 here and 429 - 4 - 296 = 129 for the next one.
  FitButton(cbFastHDDIO, kFormWidth - kTextGap - 8);
  FitButton(cbOriginalWIX, kFormWidth - kTextGap - 296);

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
  UseStandardScrollBarColours(this);

  // The disabled Start Image box and the hidden index check box are not in this chain, since the
  // keyboard cannot reach either.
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

  // With no library open, the source paths are not set here, and the type, base name and end image
  // stay at their initial values.
  if (FSession->HasLibrary()) {
    const std::string& library = FSession->LibraryFileName();
    FLibraryType = FSession->LibraryType();
    FBaseName = GetFileBaseName(library);
    FEndImage = FSession->Index().LastIndex;
    FSourceLibraryPath = library;
    FSourceIndexPath = IndexPathOf(library);
  }
}

// Each show event refills the boxes from the fields, so text typed into them before it is
// replaced.
void TfrmBuildNewLibrary::showEvent(QShowEvent* event) {
  GuardedDialog::showEvent(event);
  FormShow();
}

// The 1 added to the base name keeps the proposed files apart from the open library's own: a base
// name of "Items" proposes "Items1.wil" and "Items1.wix".
void TfrmBuildNewLibrary::FormShow() {
  cbOriginalWIX->setChecked(!FSourceIndexPath.empty());
  lblLibraryType->setText(QString("Library Type : %1").arg(FLibraryType));
  edtWIL->setText(QString::fromStdString(FBaseName + "1.wil"));
  edtWIX->setText(QString::fromStdString(FBaseName + "1.wix"));
  edtEndImage->setText(QString::number(FEndImage));
}

// Browsing starts at the folder chosen last. Cancelling puts the default folder in the box but
// leaves FImageFolder alone, so the next browse still starts at the earlier choice.
void TfrmBuildNewLibrary::sbImageFolderClick() {
  QString folder = FUi.BrowseForFolder("Please specify a directory", FImageFolder);
  if (folder.isEmpty()) {
    folder = QString::fromStdString(DefaultImageFolder());
  } else {
    FImageFolder = folder;
  }
  edtImageFolder->setText(WithTrailingSeparator(folder));
}

// The checks run before anything is written: no build already running, a readable end image, and
// consent to replace existing files. Past them, every path ends in accept(), whatever the build's
// outcome.
void TfrmBuildNewLibrary::btnBuildClick() {
  if (IsBusy()) return;
  int32_t endImage = 0;
  const QString endText = edtEndImage->text();
  // Text that does not parse closes the dialog after the error, unlike a declined replacement
  // below, which leaves it open.
  if (!ParseInteger(endText.toStdString(), endImage)) {
    FUi.ShowError("'" + endText + "' is not a valid integer value");
    accept();
    return;
  }
  if (!MayReplaceExistingFiles()) return;  // the dialog stays open for other paths
  FEndImage = endImage;
  // The Start Image box is disabled and holds "0"; text that is not a number keeps the start.
  (void)ParseInteger(edtStartImage->text().toStdString(), FStartImage);

  BuildRequest request;
  request.LibraryType = FLibraryType;
  request.SourceLibraryPath = FSourceLibraryPath;
  request.SourceIndexPath = FSourceIndexPath;
  // The folder is taken from the box and not from FImageFolder, which can still be empty, or
  // differ from the box, when the user has not browsed or has cancelled.
  request.ImageFolder = WithTrailingSeparator(edtImageFolder->text()).toStdString();
  request.StartImage = FStartImage;
  request.EndImage = FEndImage;
  request.NewLibraryPath = edtWIL->text().toStdString();
  request.NewIndexPath = edtWIX->text().toStdString();
  request.FastMode = cbFastHDDIO->isChecked();

  btnBuild->setEnabled(false);  // a second click would start a second build over the same files
  const BuildResult result = RunBuild(request);
  // A picture refused by depth whose colours can be mapped: the user is asked first, shown a
  // preview, and the build runs again mapping every such picture when the user confirms (nothing
  // was written before). Declined, the build ends as refused ("Incorrect Colour Depth!").
  if (result.Outcome == BuildOutcome::IncorrectColourDepth && result.Mappable) {
    // On Map the request now carries the mapping choices, so the same object is built again. On
    // Failed the user has already seen an error, and a second box would only repeat it.
    switch (MayMapColours(result, request)) {
      case MapAnswer::Map:
        ShowResult(RunBuild(request));
        break;
      case MapAnswer::No:
        ShowResult(result);
        break;
      case MapAnswer::Failed:
        break;
    }
  } else {
    ShowResult(result);
  }
  accept();
}

// Runs one build to its end and returns its result without showing it. It may be called twice for
// one click; each call resets the gauge and sets the busy flag anew.
BuildResult TfrmBuildNewLibrary::RunBuild(const BuildRequest& request) {
  // Until the build ends, no way out closes the dialog (Cancel, Escape, the close box).
  BusyScope busy(FBusy);
  CursorGuard hourGlass(FUi);
  gBuild->SetProgress(0);
  // The open library is read through the session's stream, which holds it; any other source (none
  // open) is opened by its path.
  BuildRequest through = request;
  // The stream is put into a copy, so the caller's request stays free of a pointer into the
  // session and can be reused for the second run.
  if (FSession->IsOpen() && FSession->LibraryFileName() == request.SourceLibraryPath) {
    through.SourceLibrary = &FSession->Library();
  }
  BuildResult result;
  GaugeProgress shown(gBuild);
  // The lambda fills result by reference. When Run refuses because another operation holds the
  // session, there is no build result to pass on, so a Failed one is made here for ShowResult to
  // display.
  if (!FSession->Run([&](Progress& progress) { result = BuildLibrary(through, &progress); },
                     &shown)) {
    result.Outcome = BuildOutcome::Failed;
    result.Message = "Another operation is running.";
  }
  return result;
}

// imageFolder goes both ways: it seeds the browse start and receives the last chosen folder, even
// when the dialog was cancelled. An empty choice leaves the caller's value as it was.
void ShowBuildNewLibrary(const std::shared_ptr<LibrarySession>& session, UiServices& ui,
                         QWidget* parent, std::string& imageFolder) {
  TfrmBuildNewLibrary dialog(session, ui, parent);
  dialog.FImageFolder = QString::fromStdString(imageFolder);
  dialog.exec();
  if (!dialog.FImageFolder.isEmpty()) imageFolder = dialog.FImageFolder.toStdString();
}

// Builds one text from the message, the refused picture's path, the mapping counts, the notes and
// the statement that nothing was written, adding each part only where it applies. One mapped
// picture with two inexact pixels reads "Colours mapped to the palette in 1 picture; 2 pixels were
// not exact."
void TfrmBuildNewLibrary::ShowResult(const BuildResult& result) {
  QString message = QString::fromStdString(result.Message);
  if (result.Outcome == BuildOutcome::IncorrectColourDepth) {
    message += "\r\r" + QString::fromStdString(result.BitmapPath);
  }
  if (result.MappedPictures > 0) {
    message += QString("\r\rColours mapped to the palette in %1 %2; %3 %4 not exact.")
                   .arg(result.MappedPictures)
                   .arg(result.MappedPictures == 1 ? "picture" : "pictures")
                   .arg(result.InexactPixels)
                   .arg(result.InexactPixels == 1 ? "pixel was" : "pixels were");
  }
  // What the build chose, image by image; a long list is cut short.
  constexpr size_t kShownNotes = 12;
  for (size_t i = 0; i < result.Notes.size() && i < kShownNotes; ++i) {
    message += (i == 0 ? "\r\r" : "\r") + QString::fromStdString(result.Notes[i]);
  }
  // With 15 notes, the loop shows 12 and this line adds "... and 3 more."
  if (result.Notes.size() > kShownNotes) {
    message += QString("\r... and %1 more.").arg(result.Notes.size() - kShownNotes);
  }
  if (!result.NothingWritten.empty()) {
    message += "\r\r" + QString::fromStdString(result.NothingWritten);
  }
  if (result.ShowsBeep()) FUi.Beep();
  // There is no default case, so an outcome added to the enum shows no box until it is given a
  // case here.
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
}

// Asks twice: first whether to map at all and whether to dither, then again with a before and
// after preview of the refused picture. Nothing in request changes until the second yes, so a No
// or Failed answer leaves it as it was built.
TfrmBuildNewLibrary::MapAnswer TfrmBuildNewLibrary::MayMapColours(const BuildResult& refused,
                                                                  BuildRequest& request) {
  const std::string& picturePath = refused.BitmapPath;
  const QString path = QString::fromStdString(picturePath);
  bool dither = false;
  if (!FUi.AskMapColours(path +
                             " is not 8-bit indexed with the library's palette.\r\rMap its "
                             "colours, and those of every other such picture of the tree, to the "
                             "palette and build the library?\r\rA colour the palette holds keeps "
                             "its index; any other takes the nearest palette colour, and a "
                             "transparent pixel index 0.",
                         dither)) {
    return MapAnswer::No;
  }
  // The picture is read again from disk for the preview, and it may have changed since the build
  // refused it. A failed read shows its own message; a picture that reads well but is no longer
  // mappable is reported as changed.
  RecordPicture picture;
  if (Status read = LoadPictureForRecord(picturePath, BuiltInPalette(), picture);
      !read || !picture.Mappable()) {
    FUi.ShowError(
        (read ? path + " changed since it was read." : QString::fromStdString(read.Message())) +
        "\r\r" + QString::fromStdString(refused.NothingWritten));
    return MapAnswer::Failed;
  }
  const PaletteMatch match =
      MatchToPalette(picture.Colours, BuiltInPalette(), nullptr, PaletteMatchOptions{dither});
  // Widening the first factor makes the product 64-bit: 50000 by 50000 gives 2500000000, beyond a
  // signed 32-bit integer.
  const int64_t pixels = int64_t{picture.Width} * picture.Height;
  MappedPicturePreview preview;
  preview.Before = ToArgbImage(picture.Colours);
  preview.After = ToRgbImage(match.Image);
  preview.Text = match.InexactPixels == 0
                     ? QString("Every one of the %1 pixels of this picture was exact.").arg(pixels)
                     : QString(
                           "%1 of the %2 pixels of this picture were not exact: they take "
                           "the nearest colour of the palette%3.")
                           .arg(match.InexactPixels)
                           .arg(pixels)
                           .arg(dither ? ", dithered" : "");
  preview.Text += "\r\rBuild the library with the colours of such pictures mapped?";
  preview.AcceptCaption = "&Build";
  if (!FUi.ConfirmMappedPicture(preview)) return MapAnswer::No;
  request.MapColours = true;
  request.Dither = dither;
  return MapAnswer::Map;
}

// Returns true without asking when neither output exists. The check only looks at the files and
// changes nothing, so a declined question leaves both in place.
bool TfrmBuildNewLibrary::MayReplaceExistingFiles() {
  QStringList existing;
  for (const QLineEdit* edit : {edtWIL, edtWIX}) {
    if (QFileInfo::exists(edit->text())) existing << edit->text();
  }
  // Both boxes may name the same file. Without this, the list would hold it twice and the question
  // would speak of two files.
  existing.removeDuplicates();
  if (existing.isEmpty()) return true;
  // The two-argument arg fills both places in one pass, so a first path that itself contains "%2"
  // is shown as it is; chained calls would put the second path inside it.
  const QString question =
      existing.size() == 1
          ? QString("The file %1 already exists.\r\rDo you want to replace it?").arg(existing[0])
          : QString("The files %1 and %2 already exist.\r\rDo you want to replace them?")
                .arg(existing[0], existing[1]);
  return FUi.AskYesNo(question);
}

void TfrmBuildNewLibrary::btnCancelClick() {
  reject();  // refused while a build runs; the dialog closes when it has ended
}

}  // namespace vorl
