#include "viewer/ufrmImageViewer.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "journal/journal.h"
#include "library/library_file.h"
#include "platform/paths.h"
#include "platform/progress.h"
#include "platform/settings_store.h"
#include "ui/anchors.h"
#include "ui/gauge.h"
#include "ui/gauge_progress.h"
#include "ui/marquee.h"
#include "ui/picture_view.h"
#include "ui/readable.h"
#include "ui/ui_services.h"
#include "viewer/viewer_keys.h"
#include "viewer/viewer_settings.h"

namespace vorl {

namespace {

template <typename T>
T* Named(T* object, const char* name) {
  object->setObjectName(name);
  return object;
}

const struct {
  const char* Name;
  const char* Caption;
  float Factor;
} kZoomButtons[] = {{"rb50", "50%", 0.5f},
                    {"rb100", "100%", 1.0f},
                    {"rb200", "200%", 2.0f},
                    {"rb400", "400%", 4.0f},
                    {"rb800", "800%", 8.0f}};

// Where a group box's contents go: below its title, inside its frame.
QRect GroupBoxContents(const QGroupBox* box) {
  QStyleOptionGroupBox option;
  option.initFrom(box);
  option.text = box->title();
  option.lineWidth = 1;
  option.textAlignment = box->alignment();
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents,
                                      box);
}

}  // namespace

TfrmImageViewer::TfrmImageViewer(UiServices& ui, QWidget* parent)
    : QMainWindow(parent), FUi(ui), FSession(std::make_shared<LibrarySession>()) {
  setObjectName("frmImageViewer");
  setWindowTitle("VORL Image Viewer");
  setAcceptDrops(true);
  BuildControls();
  BuildMenu();
  auto* keys = new ViewerKeys(
      this, [this](const QKeyEvent& event, bool perform) { return TakeKey(event, perform); });
  connect(FSession.get(), &LibrarySession::BusyChanged, keys, &ViewerKeys::SetHolding);
  connect(FSession.get(), &LibrarySession::BusyChanged, this, &TfrmImageViewer::SessionBusyChanged);
  connect(FSession.get(), &LibrarySession::ShowRequested, this, &TfrmImageViewer::ShowImage);
  connect(FSession.get(), &LibrarySession::HistoryChanged, this, &TfrmImageViewer::UpdateEditMenu);
  // The session records edits while the menu item is ticked.
  connect(mnuKeepUndoHistory, &QAction::toggled, FSession.get(), &LibrarySession::SetKeepHistory);
  FormCreate();
}

// The other windows share the session and let it go when they close.
TfrmImageViewer::~TfrmImageViewer() { FormDestroy(); }

namespace {

// The library file a drag carries: one local file whose name ends in ".wil".
QString DraggedLibrary(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().first();
  if (!url.isLocalFile() || !url.toLocalFile().endsWith(".wil", Qt::CaseInsensitive)) return {};
  return url.toLocalFile();
}

}  // namespace

void TfrmImageViewer::dragEnterEvent(QDragEnterEvent* event) {
  if (!DraggedLibrary(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TfrmImageViewer::dropEvent(QDropEvent* event) {
  const QString path = DraggedLibrary(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  OpenLibraryFile(path);  // as File > Open does with the chosen file
}

// The controls, built group by group at their design positions; each group's texts are fitted to
// the room the window leaves them at its minimum size.
void TfrmImageViewer::BuildControls() {
  FClient = Named(new QWidget(this), "client");
  setCentralWidget(FClient);
  FClient->setAutoFillBackground(true);
  QPalette colours = FClient->palette();
  colours.setColor(QPalette::Window, Qt::black);
  colours.setColor(QPalette::WindowText, Qt::white);
  FClient->setPalette(colours);
  FClient->setFont(DesignFont("Tahoma", 11));
  FClient->setMouseTracking(true);
  FClient->installEventFilter(this);
  FAnchors = std::make_unique<AnchorLayout>(QSize(kDesignClientWidth, kDesignClientHeight));

  BuildPictureArea();
  BuildStepControls();
  BuildZoomControls();
  BuildViewOptions();
  FMarquee = Named(new Marquee(FClient), "Marquee");
  FMarquee->setGeometry(392, 320, 192, 49);
  BuildCredits();
  gExportRange = Named(new Gauge(Qt::Vertical, FClient), "gExportRange");
  gExportRange->SetColours(Qt::blue, Qt::black);
  gExportRange->hide();
  FAnchors->Place(gExportRange, QRect(552, 32, 33, 273), AnchorRight | AnchorTop | AnchorBottom);
  UseStandardScrollBarColours(FClient);
  ConnectControls();
}

QLabel* TfrmImageViewer::NewLabel(const char* name, const QString& text, QPoint at, int room,
                                  const QString& widest, unsigned anchors) {
  auto* label = Named(new QLabel(text, FClient), name);
  label->move(at);
  FitLabel(label, room, widest);
  FAnchors->Place(label, label->geometry(), anchors);
  return label;
}

void TfrmImageViewer::BuildPictureArea() {
  lblFileImage = NewLabel("lblFileImage", "File Image :", {8, 8}, 200, {}, AnchorLeft | AnchorTop);

  sbImage = Named(new QScrollArea(FClient), "sbImage");
  sbImage->setWidgetResizable(false);
  sbImage->setFrameShape(QFrame::StyledPanel);
  FImageCanvas = Named(new QWidget, "sbImageCanvas");
  FImageCanvas->setAutoFillBackground(true);
  QPalette white = FImageCanvas->palette();
  white.setColor(QPalette::Window, Qt::white);
  FImageCanvas->setPalette(white);
  sbImage->setPalette(white);
  imgItem = Named(new PictureView(FImageCanvas), "imgItem");
  imgItem->move(0, 0);
  sbImage->setWidget(FImageCanvas);
  FAnchors->Place(sbImage, QRect(5, 31, 372, 318), AnchorAll);

  sbImageSelect = Named(new QScrollBar(Qt::Horizontal, FClient), "sbImageSelect");
  sbImageSelect->setRange(0, 0);
  sbImageSelect->setPageStep(10);
  FAnchors->Place(sbImageSelect, QRect(7, 352, 370, 16), AnchorLeft | AnchorRight | AnchorBottom);
}

void TfrmImageViewer::BuildStepControls() {
  const unsigned leftBottom = AnchorLeft | AnchorBottom;
  // The labels are sized for the widest texts they show; the image number ends before the author
  // credit, which reaches furthest left at the window's minimum width.
  lblDimensions = NewLabel("lblDimensions", "Dimensions : 0 x 0", {7, 376}, 244,
                           "Dimensions : 2048 x 2048 <empty slot>", leftBottom);
  const int creditLeftAtMinimum = kCreditLeft - (kDesignClientWidth - kMinimumClientWidth);
  lblImageNumber =
      NewLabel("lblImageNumber", "Index : 0", {255, 376}, creditLeftAtMinimum - kTextGap - 255,
               "Image : 65534 of 65534", leftBottom);

  const struct {
    QPushButton** Field;
    const char* Name;
    const char* Caption;
    int Left;
  } buttons[] = {{&btnPrev, "btnPrev", "&Prev", 5},
                 {&btnNext, "btnNext", "&Next", 61},
                 {&btnExport, "btnExport", "E&xport", 133},
                 {&btnImport, "btnImport", "&Import", 189},
                 {&btnJump, "btnJump", "&Jump", 255}};
  for (const auto& button : buttons) {
    *button.Field = Named(new QPushButton(button.Caption, FClient), button.Name);
    (*button.Field)->resize(49, 25);
    FitButton(*button.Field, 49);
    FAnchors->Place(*button.Field, QRect(button.Left, 403, 49, 25), leftBottom);
  }
  btnPrev->setEnabled(false);
}

void TfrmImageViewer::BuildZoomControls() {
  gbMagnify = Named(new QGroupBox("Zoom", FClient), "gbMagnify");
  gbMagnify->setGeometry(388, 25, 81, 104);
  FAnchors->Place(gbMagnify, gbMagnify->geometry(), AnchorRight | AnchorTop);
  // The buttons stand one below the other from 16 pixels down, or below the title when a wider
  // font makes it taller, inside the group's frame.
  const QRect inside = GroupBoxContents(gbMagnify);
  const int top = std::max(16, inside.top());
  const int step = std::min(16, (inside.bottom() + 1 - top) / int(std::size(kZoomButtons)));
  QRadioButton** fields[] = {&rb50, &rb100, &rb200, &rb400, &rb800};
  for (size_t i = 0; i < std::size(kZoomButtons); ++i) {
    QRadioButton* button =
        Named(new QRadioButton(kZoomButtons[i].Caption, gbMagnify), kZoomButtons[i].Name);
    button->setGeometry(8, top + static_cast<int>(i) * step, 60, step);
    FitButton(button, inside.right() + 1 - 8);
    *fields[i] = button;
  }
  rb100->setChecked(true);

  sbZoom = Named(new QScrollBar(Qt::Vertical, FClient), "sbZoom");
  sbZoom->setRange(0, 4);
  sbZoom->setPageStep(1);
  sbZoom->setValue(1);
  FAnchors->Place(sbZoom, QRect(470, 31, 16, 97), AnchorRight | AnchorTop);
}

void TfrmImageViewer::BuildViewOptions() {
  const unsigned rightTop = AnchorRight | AnchorTop;
  // Right of these texts stands the export gauge while it is shown.
  const int gaugeLeft = 552 - kTextGap;
  auto checkBox = [&](const char* name, const QString& text, bool checked, int top) {
    auto* box = Named(new QCheckBox(text, FClient), name);
    box->setChecked(checked);
    box->setGeometry(395, top, 150, 17);
    FitButton(box, gaugeLeft - 395);
    FAnchors->Place(box, box->geometry(), rightTop);
    return box;
  };
  cbInvertBackground = checkBox("cbInvertBackground", "Invert Background", false, 144);
  cbSkipEmptySlots = checkBox("cbSkipEmptySlots", "Skip Empty Slots", true, 168);
  cbAutoCentre = checkBox("cbAutoCentre", "Auto Centre", false, 192);
  cbApplyPlacements = checkBox("cbApplyPlacements", "Apply Placements", false, 216);
  lblLibraryFormat = NewLabel("lblLibraryFormat", "Library Type :", {395, 240}, gaugeLeft - 395,
                              "Library Type : 2", rightTop);

  QPalette flatButton = FClient->palette();
  flatButton.setColor(QPalette::ButtonText, Qt::white);
  flatButton.setColor(QPalette::Button, QColor(64, 64, 64));
  auto editButton = [&](const char* name, int top) {
    auto* button = Named(new QToolButton(FClient), name);
    button->setText(">");
    button->setAutoRaise(true);
    button->setPalette(flatButton);
    FAnchors->Place(button, QRect(392, top, 17, 17), rightTop);
    return button;
  };
  sbEditX = editButton("sbEditX", 264);
  lbl1 = NewLabel("lbl1", "Placement X : 0", {419, 264}, gaugeLeft - 419, "Placement X : -32768",
                  rightTop);
  sbEditY = editButton("sbEditY", 288);
  lbl2 = NewLabel("lbl2", "Placement Y : 0", {419, 288}, gaugeLeft - 419, "Placement Y : -32768",
                  rightTop);
}

void TfrmImageViewer::ConnectControls() {
  // Connected once every control exists, since one control's handling reads others.
  QRadioButton* zoomButtons[] = {rb50, rb100, rb200, rb400, rb800};
  for (size_t i = 0; i < std::size(kZoomButtons); ++i) {
    const float factor = kZoomButtons[i].Factor;
    connect(zoomButtons[i], &QRadioButton::toggled, this, [this, factor](bool checked) {
      if (checked) ZoomButtonClick(factor);
    });
  }
  connect(btnNext, &QPushButton::clicked, this, &TfrmImageViewer::btnNextClick);
  btnNext->installEventFilter(this);
  connect(btnPrev, &QPushButton::clicked, this, &TfrmImageViewer::btnPrevClick);
  connect(btnJump, &QPushButton::clicked, this, &TfrmImageViewer::btnJumpClick);
  connect(btnExport, &QPushButton::clicked, this, &TfrmImageViewer::btnExportClick);
  connect(btnImport, &QPushButton::clicked, this, &TfrmImageViewer::btnImportClick);
  connect(sbImageSelect, &QScrollBar::valueChanged, this, &TfrmImageViewer::sbImageSelectChange);
  connect(cbInvertBackground, &QCheckBox::toggled, this, &TfrmImageViewer::cbInvertBackgroundClick);
  connect(sbZoom, &QScrollBar::valueChanged, this, &TfrmImageViewer::sbZoomChange);
  connect(cbAutoCentre, &QCheckBox::toggled, this, &TfrmImageViewer::cbAutoCentreClick);
  connect(cbApplyPlacements, &QCheckBox::toggled, this, &TfrmImageViewer::cbApplyPlacementsClick);
  connect(sbEditX, &QToolButton::clicked, this, &TfrmImageViewer::sbEditXClick);
  connect(sbEditY, &QToolButton::clicked, this, &TfrmImageViewer::sbEditYClick);
}

void TfrmImageViewer::FormCreate() {
  FUi.SetCursor(CursorShape::Default);

  // The client area gets its design size; the window's minimum keeps the controls usable.
  const int menuHeight = menuBar()->sizeHint().height();
  setMinimumSize(kMinimumClientWidth, 485 - kFrameHeight + menuHeight);
  resize(kDesignClientWidth, kDesignClientHeight + menuHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect available = screen->availableGeometry();
    // Centred; a window larger than the screen (the design size at scale 2 on a small screen)
    // keeps its top-left corner, with the caption and the menus, on the screen.
    const QPoint centred = available.center() - rect().center();
    move(std::max(centred.x(), available.left()), std::max(centred.y(), available.top()));
  }

  ApplySettings();

  FSession->EditablePicture().SetSize(0, 0);
  FSession->EditablePicture().SetPalette(BuiltInPalette());
  imgItem->SetBitmap(FSession->Picture());
  imgItem->SetNaturalSize();         // nothing to draw: no area of its own either
  SetLibraryCommandsEnabled(false);  // until a library is open
}

void TfrmImageViewer::ApplySettings() {
  SettingsKey key;
  ViewerSettings settings;
  if (key.Open(kSettingsKey)) {
    settings = ReadViewerSettings(key);
    FDialogFolders = ReadDialogFolders(key);
    FExportFormat = ReadExportFormat(key);
    mnuKeepUndoHistory->setChecked(ReadKeepUndoHistory(key));
  }
  (void)key.Close();  // nothing was set, so nothing is written

  FZoom = settings.Zoom;
  if (settings.HasInvert) cbInvertBackground->setChecked(settings.Invert);
  FSession->SetInvertBackground(cbInvertBackground->isChecked());
  if (settings.HasCentre) cbAutoCentre->setChecked(settings.Centre);
  if (settings.HasImageEditor) FEditorPath = QString::fromStdString(settings.ImageEditor);
  if (settings.HasAutoEdit) mnuAutoEditExports->setChecked(settings.AutoEdit);

  if (FZoom == 0.0f) FZoom = 1.0f;
  // A stored factor other than the five buttons' stays in use with "100%" checked.
  const struct {
    float Factor;
    QRadioButton* Button;
  } buttons[] = {{0.5f, rb50}, {1.0f, rb100}, {2.0f, rb200}, {4.0f, rb400}, {8.0f, rb800}};
  for (const auto& button : buttons) {
    if (FZoom == button.Factor) button.Button->setChecked(true);
  }
}

void TfrmImageViewer::FormDestroy() {
  FUi.SetCursor(CursorShape::Default);
  SettingsKey key;
  if (!key.Open(kSettingsKey)) return;
  WriteViewerSettings(key, FZoom, cbInvertBackground->isChecked(), cbAutoCentre->isChecked(),
                      FEditorPath.toStdString(), mnuAutoEditExports->isChecked());
  WriteDialogFolders(key, FDialogFolders);
  WriteExportFormat(key, FExportFormat);
  WriteKeepUndoHistory(key, mnuKeepUndoHistory->isChecked());
  (void)key.Close();  // a settings file that cannot be written is lost without a message
}

void TfrmImageViewer::FormActivate() {
  if (FLibraryOpened || FOpening || FEnding) return;
  OpenLibrary();
}

void TfrmImageViewer::QueueActivate() {
  // Showing and activating the window both ask; one pending request is enough.
  if (FActivatePending) return;
  FActivatePending = true;
  QTimer::singleShot(0, this, [this] {
    FActivatePending = false;
    FormActivate();
  });
}

void TfrmImageViewer::OpenLibrary() {
  // While the dialog or the opening runs, activations (the dialog closing) must not ask again.
  const bool wasOpening = std::exchange(FOpening, true);
  const QString path = AskLibraryPath();
  FOpening = wasOpening;
  if (path.isEmpty()) {
    if (!FLibraryOpened) {
      // Nothing to show: the program ends. Queued, so that it also works before the event loop.
      FEnding = true;
      QTimer::singleShot(0, this, &QWidget::close);
    }
    return;
  }
  OpenLibraryFile(path);
}

QString TfrmImageViewer::AskLibraryPath() {
  FileDialogOptions options = DialogFor(DialogPurpose::Open);
  options.Title = "Open Library";
  options.Filter = "VORL Image Library 256 (*.wil)";
  options.DefaultSuffix = "wil";
  QString path = FUi.OpenFileName(options);
  RememberDialogFolder(DialogPurpose::Open, path);
  return path;
}

FileDialogOptions TfrmImageViewer::DialogFor(DialogPurpose purpose) const {
  FileDialogOptions options;
  options.InitialFolder = QString::fromStdString(InitialDialogFolder(
      FDialogFolders[static_cast<size_t>(purpose)], FSession->LibraryFileName()));
  return options;
}

void TfrmImageViewer::RememberDialogFolder(DialogPurpose purpose, const QString& chosen) {
  const std::string folder = GetFileFolder(chosen.toStdString());
  if (!folder.empty()) FDialogFolders[static_cast<size_t>(purpose)] = folder;
}

void TfrmImageViewer::OpenLibraryFile(const QString& given) {
  // The caption, the dialogs' starting folder and every later reopen use the full path, also for a
  // path given relative to the current folder on the command line.
  const QString path = given.isEmpty() ? given : QFileInfo(given).absoluteFilePath();
  const std::string file = path.toStdString();
  const bool wasOpening = std::exchange(FOpening, true);
  // The library held is opened again only after it is let go (its own lock would refuse it), as
  // the design says; any other file is opened and walked beside it, and replaces it only when it
  // holds an image: a file that cannot be opened leaves the library that was open as it was.
  if (FSession->IsOpen() && FSession->Library().IsFileAt(file)) {
    FSession->Close();                   // the window writes through at once: closing loses nothing
    FSession->AnnounceLibraryChanged();  // views must not read the closed library during the walk
  }
  NextLibrary next;
  std::string reason;  // why it did not open, for the message's second line
  {
    CursorGuard hourGlass(FUi);
    if (const Status status = next.Open(file); !status) {
      reason = OpenFailureReason(file, status);
    } else {
      reason = ScanLibrary(next);
    }
  }
  if (reason.empty()) {
    const WalkShortfall shortfall = next.Shortfall;
    FSession->Adopt(std::move(next));
    ShowOpenedLibrary(path);
    // A file cut short opens with what it holds; the user hears of it once, here.
    if (shortfall.Any())
      FUi.ShowInformation(QString::fromStdString(ShortfallText(file, shortfall)));
    OpenJournal();
  } else if (FSession->IsOpen()) {
    // The library that was open stays open and shown; only the other one could not be opened.
    FUi.ShowError(QString::fromStdString(ErrorOpeningText(file, reason)));
  } else {
    // Nothing is open (none was yet, or the one reopened was lost): the window stands empty.
    ForgetLibrary(QString::fromStdString(ErrorOpeningText(file, reason)));
  }
  FOpening = wasOpening;
  // Back from the message box with no library: ask again, as activating the window does.
  if (!reason.empty() && !FLibraryOpened) QueueActivate();
}

std::string TfrmImageViewer::ScanLibrary(NextLibrary& next) {
  // The walk runs off the window's thread, which goes on drawing meanwhile.
  Status walked;
  (void)RunWithGauge([&](Progress& progress) { walked = next.Walk(&progress); });
  if (!walked) return walked.Message();
  if (next.Index.LastIndex < 0) return NoRecordReason(next.Stream.Size(), next.Type);
  return {};
}

void TfrmImageViewer::ShowOpenedLibrary(const QString& path) {
  setWindowTitle("VORL Image Viewer - " + path);
  lblLibraryFormat->setText(QString("Library Type : %1").arg(FSession->LibraryType()));
  sbImageSelect->setMaximum(FSession->Index().LastIndex);
  sbImageSelect->setValue(0);
  sbImageSelect->setMinimum(0);
  FLibraryOpened = true;
  FSession->CurrentSlot() = 0;
  SetLibraryCommandsEnabled(true);
  btnPrev->setEnabled(false);
  btnNextClick();
  // Whatever was open before is closed now: every view starts again.
  FSession->AnnounceLibraryChanged();
}

void TfrmImageViewer::ForgetLibrary(const QString& message) {
  // Nothing may use a closed or foreign stream: the library counts as not open until the user
  // opens one, and the old index is gone.
  FSession->Close();  // the file is lost already; the message says so
  ShowNoLibrary();
  FSession->AnnounceLibraryChanged();
  FUi.ShowError(message);
}

void TfrmImageViewer::ShowNoLibrary() {
  // As the window stands before its first library: nothing left of the one that was shown.
  setWindowTitle("VORL Image Viewer");
  lblDimensions->setText("Dimensions : 0 x 0");
  lblImageNumber->setText("Index : 0");
  lblLibraryFormat->setText("Library Type :");
  lbl1->setText("Placement X : 0");
  lbl2->setText("Placement Y : 0");
  {
    const QSignalBlocker quiet(sbImageSelect);  // no image to step to
    sbImageSelect->setRange(0, 0);
    sbImageSelect->setValue(0);
  }
  FSession->EditablePicture().SetSize(0, 0);
  imgItem->SetBitmap(FSession->Picture());
  ApplyZoom();
  SetLibraryCommandsEnabled(false);
}

void TfrmImageViewer::SetLibraryCommandsEnabled(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{
           btnPrev, btnNext, btnExport, btnImport, btnJump, sbImageSelect, sbEditX, sbEditY}) {
    control->setEnabled(enabled);
  }
  for (QAction* command :
       {mnuExport, mnuImport, mnuExportRange, mnuExportToClipBoard, mnuBuildNewLibrary, mnuMerge,
        mnuColourReplace, mnuContactSheet, mnuPlayRange}) {
    command->setEnabled(enabled);
  }
}

void TfrmImageViewer::SessionBusyChanged(bool busy) {
  // While a run works on the library nothing else may start or read it; the picture stays as it
  // was drawn last.
  FClient->setEnabled(!busy);
  menuBar()->setEnabled(!busy);
  // Export Range says how far it got before the window closes.
  if (!busy && !FStopOnClose) CloseIfAskedWhileBusy();
}

bool TfrmImageViewer::RunWithGauge(const SessionRunner::Work& work) {
  CursorGuard hourGlass(FUi);
  gExportRange->SetProgress(0);
  gExportRange->SetWorking(true);  // moves until the work tells a percent
  gExportRange->show();
  GaugeProgress shown(gExportRange);
  const bool ran = FSession->Run(work, &shown);
  gExportRange->SetWorking(false);
  gExportRange->hide();
  return ran;
}

void TfrmImageViewer::CloseIfAskedWhileBusy() {
  // Queued, so that the command that was running finishes its own steps first.
  if (!FSession->IsBusy() && std::exchange(FCloseRequested, false)) {
    QTimer::singleShot(0, this, &QWidget::close);
  }
}

void TfrmImageViewer::closeEvent(QCloseEvent* event) {
  if (FSession->IsBusy()) {
    FCloseRequested = true;
    if (FStopOnClose) FSession->RequestStop();
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void TfrmImageViewer::FormResize() {
  PositionImage();
  // The credits text keeps its distance from the bottom-right corner of the outer window.
  const int outerWidth = FClient->width() + kFrameWidth;
  const int outerHeight = FClient->height() + kFrameHeight;
  FMarquee->move(outerWidth - 212, outerHeight - 166);
}

void TfrmImageViewer::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) QueueActivate();
}

void TfrmImageViewer::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Not every platform activates a window when it is shown.
  QueueActivate();
}

bool TfrmImageViewer::eventFilter(QObject* watched, QEvent* event) {
  // Only moves over the bare surface count, not those a control passed on to its parent.
  if (watched == FClient && event->type() == QEvent::MouseMove &&
      FClient->childAt(static_cast<QMouseEvent*>(event)->position().toPoint()) == nullptr) {
    FormMouseMove();
  }
  if (watched == lblContact && event->type() == QEvent::MouseMove) lblContactMouseMove();
  if (watched == btnNext && event->type() == QEvent::KeyPress) {
    btnNextKeyDown(static_cast<QKeyEvent*>(event)->modifiers());
  }
  if (watched == lblContact && event->type() == QEvent::MouseButtonRelease) lblContactClick();
  if (watched == FClient && event->type() == QEvent::Resize) {
    FAnchors->Apply(FClient->size());
    FormResize();
  }
  return QMainWindow::eventFilter(watched, event);
}

bool TfrmImageViewer::TakeKey(const QKeyEvent& event, bool perform) {
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  const int key = event.key();
  // Left and Right are Prev and Next wherever the focus is while images can be stepped through,
  // also at either end, where their button is disabled and they do nothing.
  if (modifiers == Qt::NoModifier && (key == Qt::Key_Left || key == Qt::Key_Right)) {
    if (!sbImageSelect->isEnabled()) return false;
    if (perform) (key == Qt::Key_Left ? btnPrev : btnNext)->click();
    return true;
  }
  // A button's access key.
  QAbstractButton* button = nullptr;
  if (modifiers == Qt::AltModifier) {
    const struct {
      int Key;
      QAbstractButton* Button;
    } accessKeys[] = {{Qt::Key_P, btnPrev},
                      {Qt::Key_N, btnNext},
                      {Qt::Key_X, btnExport},
                      {Qt::Key_I, btnImport},
                      {Qt::Key_J, btnJump}};
    for (const auto& access : accessKeys) {
      if (key == access.Key) button = access.Button;
    }
  }
  if (button != nullptr) {
    // A disabled button takes no key: its access key then opens a menu that shares it.
    if (!button->isEnabled()) return false;
    if (perform) button->click();  // at once: no animated press that would swallow repeats
    return true;
  }

  // The image scroll bar's own steps: a page back or forward, the first or the last image.
  if (modifiers == Qt::NoModifier) {
    QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
    if (key == Qt::Key_PageUp) action = QAbstractSlider::SliderPageStepSub;
    if (key == Qt::Key_PageDown) action = QAbstractSlider::SliderPageStepAdd;
    if (key == Qt::Key_Home) action = QAbstractSlider::SliderToMinimum;
    if (key == Qt::Key_End) action = QAbstractSlider::SliderToMaximum;
    if (action == QAbstractSlider::SliderNoAction || !sbImageSelect->isEnabled()) return false;
    if (perform) sbImageSelect->triggerAction(action);
    return true;
  }

  return false;
}

void TfrmImageViewer::FormMouseMove() {
  // Over the bare surface the hand (from a link) goes back to the default; an hour-glass stays.
  if (FUi.Cursor() == CursorShape::HandPoint) FUi.SetCursor(CursorShape::Default);
}

}  // namespace vorl
