#include "viewer/ufrmImageViewer.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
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
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <initializer_list>
#include <utility>

#include "journal/journal.h"
#include "library/library_file.h"
#include "library/library_walk.h"
#include "platform/paths.h"
#include "platform/progress.h"
#include "platform/settings_store.h"
#include "ui/anchors.h"
#include "ui/gauge.h"
#include "ui/gauge_progress.h"
#include "ui/marquee.h"
#include "ui/picture_view.h"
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

}  // namespace

TfrmImageViewer::TfrmImageViewer(UiServices& ui, QWidget* parent) : QMainWindow(parent), FUi(ui) {
  setObjectName("frmImageViewer");
  setWindowTitle("VORL Image Viewer");
  setAcceptDrops(true);
  BuildControls();
  BuildMenu();
  new ViewerKeys(this,
                 [this](const QKeyEvent& event, bool perform) { return TakeKey(event, perform); });
  FormCreate();
}

TfrmImageViewer::~TfrmImageViewer() {
  delete FContactSheet;  // before the stream and index it reads go
  FormDestroy();
}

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

void TfrmImageViewer::BuildControls() {
  FClient = Named(new QWidget(this), "client");
  setCentralWidget(FClient);
  FClient->setAutoFillBackground(true);
  QPalette colours = FClient->palette();
  colours.setColor(QPalette::Window, Qt::black);
  colours.setColor(QPalette::WindowText, Qt::white);
  FClient->setPalette(colours);
  QFont tahoma("Tahoma");
  tahoma.setPointSize(8);
  FClient->setFont(tahoma);
  FClient->setMouseTracking(true);
  FClient->installEventFilter(this);

  FAnchors = std::make_unique<AnchorLayout>(QSize(kDesignClientWidth, kDesignClientHeight));
  AnchorLayout& at = *FAnchors;
  const unsigned leftTop = AnchorLeft | AnchorTop;
  const unsigned leftBottom = AnchorLeft | AnchorBottom;
  const unsigned rightTop = AnchorRight | AnchorTop;

  auto label = [this](const char* name, const QString& text) {
    auto* control = Named(new QLabel(text, FClient), name);
    return control;
  };
  auto button = [this](const char* name, const QString& text) {
    return Named(new QPushButton(text, FClient), name);
  };
  auto checkBox = [this](const char* name, const QString& text, bool checked) {
    auto* control = Named(new QCheckBox(text, FClient), name);
    control->setChecked(checked);
    return control;
  };

  lblFileImage = label("lblFileImage", "File Image :");
  at.Place(lblFileImage, QRect(8, 8, 120, 16), leftTop);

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
  at.Place(sbImage, QRect(5, 31, 372, 318), AnchorAll);

  sbImageSelect = Named(new QScrollBar(Qt::Horizontal, FClient), "sbImageSelect");
  sbImageSelect->setRange(0, 0);
  sbImageSelect->setPageStep(10);
  at.Place(sbImageSelect, QRect(7, 352, 370, 16), AnchorLeft | AnchorRight | AnchorBottom);

  lblDimensions = label("lblDimensions", "Dimensions : 0 x 0");
  at.Place(lblDimensions, QRect(7, 376, 245, 16), leftBottom);
  lblImageNumber = label("lblImageNumber", "Index : 0");
  at.Place(lblImageNumber, QRect(255, 376, 140, 16), leftBottom);

  btnPrev = button("btnPrev", "&Prev");
  btnPrev->setEnabled(false);
  at.Place(btnPrev, QRect(5, 403, 49, 25), leftBottom);
  btnNext = button("btnNext", "&Next");
  at.Place(btnNext, QRect(61, 403, 49, 25), leftBottom);
  btnExport = button("btnExport", "E&xport");
  at.Place(btnExport, QRect(133, 403, 49, 25), leftBottom);
  btnImport = button("btnImport", "&Import");
  at.Place(btnImport, QRect(189, 403, 49, 25), leftBottom);
  btnJump = button("btnJump", "&Jump");
  at.Place(btnJump, QRect(255, 403, 49, 25), leftBottom);

  gbMagnify = Named(new QGroupBox("Zoom", FClient), "gbMagnify");
  at.Place(gbMagnify, QRect(388, 25, 81, 104), rightTop);
  const struct {
    QRadioButton** Field;
    const char* Name;
    const char* Caption;
    float Factor;
  } zoomButtons[] = {{&rb50, "rb50", "50%", 0.5f},
                     {&rb100, "rb100", "100%", 1.0f},
                     {&rb200, "rb200", "200%", 2.0f},
                     {&rb400, "rb400", "400%", 4.0f},
                     {&rb800, "rb800", "800%", 8.0f}};
  int top = 16;
  for (const auto& zoom : zoomButtons) {
    *zoom.Field = Named(new QRadioButton(zoom.Caption, gbMagnify), zoom.Name);
    (*zoom.Field)->setGeometry(8, top, 60, 17);
    top += 16;
  }
  rb100->setChecked(true);

  sbZoom = Named(new QScrollBar(Qt::Vertical, FClient), "sbZoom");
  sbZoom->setRange(0, 4);
  sbZoom->setPageStep(1);
  sbZoom->setValue(1);
  at.Place(sbZoom, QRect(470, 31, 16, 97), rightTop);

  cbInvertBackground = checkBox("cbInvertBackground", "Invert Background", false);
  at.Place(cbInvertBackground, QRect(395, 144, 150, 17), rightTop);
  cbSkipEmptySlots = checkBox("cbSkipEmptySlots", "Skip Empty Slots", true);
  at.Place(cbSkipEmptySlots, QRect(395, 168, 150, 17), rightTop);
  cbAutoCentre = checkBox("cbAutoCentre", "Auto Centre", false);
  at.Place(cbAutoCentre, QRect(395, 192, 150, 17), rightTop);
  cbApplyPlacements = checkBox("cbApplyPlacements", "Apply Placements", false);
  at.Place(cbApplyPlacements, QRect(395, 216, 150, 17), rightTop);
  lblLibraryFormat = label("lblLibraryFormat", "Library Type :");
  at.Place(lblLibraryFormat, QRect(395, 240, 150, 16), rightTop);

  QPalette flatButton = FClient->palette();
  flatButton.setColor(QPalette::ButtonText, Qt::white);
  flatButton.setColor(QPalette::Button, QColor(64, 64, 64));
  sbEditX = Named(new QToolButton(FClient), "sbEditX");
  sbEditX->setText(">");
  sbEditX->setAutoRaise(true);
  sbEditX->setPalette(flatButton);
  at.Place(sbEditX, QRect(392, 264, 17, 17), rightTop);
  lbl1 = label("lbl1", "Placement X : 0");
  at.Place(lbl1, QRect(419, 264, 150, 16), rightTop);
  sbEditY = Named(new QToolButton(FClient), "sbEditY");
  sbEditY->setText(">");
  sbEditY->setAutoRaise(true);
  sbEditY->setPalette(flatButton);
  at.Place(sbEditY, QRect(392, 288, 17, 17), rightTop);
  lbl2 = label("lbl2", "Placement Y : 0");
  at.Place(lbl2, QRect(419, 288, 150, 16), rightTop);

  FMarquee = Named(new Marquee(FClient), "Marquee");
  FMarquee->setGeometry(392, 320, 192, 49);
  BuildCredits();

  gExportRange = Named(new Gauge(Qt::Vertical, FClient), "gExportRange");
  gExportRange->SetColours(Qt::blue, Qt::black);
  gExportRange->hide();
  at.Place(gExportRange, QRect(552, 32, 33, 273), AnchorRight | AnchorTop | AnchorBottom);

  // Handlers are connected once every control exists, since one control's handling reads others.
  for (const auto& zoom : zoomButtons) {
    const float factor = zoom.Factor;
    connect(*zoom.Field, &QRadioButton::toggled, this, [this, factor](bool checked) {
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

void TfrmImageViewer::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("mmMain");
  auto action = [this](QMenu* menu, const char* name, const QString& text) {
    QAction* item = menu->addAction(text);
    item->setObjectName(name);
    return item;
  };

  mnuFile = Named(bar->addMenu("&File"), "mnuFile");
  mnuOpen = action(mnuFile, "mnuOpen", "&Open...");
  mnuFile->addSeparator();
  mnuExit = action(mnuFile, "mnuExit", "E&xit");
  BuildEditMenu();

  mnuImage = Named(bar->addMenu("&Image"), "mnuImage");
  mnuExport = action(mnuImage, "mnuExport", "&Export...");
  mnuImport = action(mnuImage, "mnuImport", "I&mport...");
  mnuImage->addSeparator();
  mnuExportRange = action(mnuImage, "mnuExportRange", "Export &Range...");
  mnuExportToClipBoard = action(mnuImage, "mnuExportToClipBoard", "Export to &Clipboard");
  mnuImage->addSeparator();
  mnuBuildNewLibrary = action(mnuImage, "mnuBuildNewLibrary", "&Build New Library...");
  mnuMerge = action(mnuImage, "mnuMerge", "&Merge...");
  mnuMerge->setVisible(false);
  mnuImage->addSeparator();
  mnuSetEditor = action(mnuImage, "mnuSetEditor", "&Set Editor...");
  mnuAutoEditExports = action(mnuImage, "mnuAutoEditExports", "&Auto Edit Export");
  mnuAutoEditExports->setCheckable(true);
  mnuAutoEditExports->setChecked(true);
  mnuImage->addSeparator();
  mnuColourReplace = action(mnuImage, "mnuColourReplace", "C&olour Replace...");
  mnuContactSheet = action(mnuImage, "mnuContactSheet", "Con&tact Sheet");
  mnuContactSheet->setShortcut(QKeySequence("Ctrl+T"));
  BuildPlayRangeMenu();

  mnuHelp = Named(bar->addMenu("Help"), "mnuHelp");
  mnuAbout = action(mnuHelp, "mnuAbout", "&About...");

  connect(mnuOpen, &QAction::triggered, this, &TfrmImageViewer::OpenLibrary);
  connect(mnuAbout, &QAction::triggered, this, &TfrmImageViewer::mnuAboutClick);
  connect(mnuExport, &QAction::triggered, this, &TfrmImageViewer::btnExportClick);
  connect(mnuImport, &QAction::triggered, this, &TfrmImageViewer::btnImportClick);
  connect(mnuExportRange, &QAction::triggered, this, &TfrmImageViewer::mnuExportRangeClick);
  connect(mnuExportToClipBoard, &QAction::triggered, this,
          &TfrmImageViewer::mnuExportToClipBoardClick);
  connect(mnuSetEditor, &QAction::triggered, this, &TfrmImageViewer::mnuSetEditorClick);
  connect(mnuColourReplace, &QAction::triggered, this, &TfrmImageViewer::mnuColourReplaceClick);
  connect(mnuBuildNewLibrary, &QAction::triggered, this, &TfrmImageViewer::mnuBuildNewLibraryClick);
  connect(mnuMerge, &QAction::triggered, this, &TfrmImageViewer::mnuMergeClick);
  connect(mnuContactSheet, &QAction::triggered, this, &TfrmImageViewer::mnuContactSheetClick);
  connect(mnuImage, &QMenu::aboutToShow, this, &TfrmImageViewer::mnuImageClick);
  connect(mnuExit, &QAction::triggered, this, &QWidget::close);
}

void TfrmImageViewer::FormCreate() {
  FUi.SetCursor(CursorShape::Default);

  // The client area gets its design size; the window's minimum keeps the controls usable.
  const int menuHeight = menuBar()->sizeHint().height();
  setMinimumSize(585 - kFrameWidth, 485 - kFrameHeight + menuHeight);
  resize(kDesignClientWidth, kDesignClientHeight + menuHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect available = screen->availableGeometry();
    move(available.center() - rect().center());
  }

  ApplySettings();

  FPicture.SetSize(0, 0);
  FPicture.SetPalette(BuiltInPalette());
  imgItem->SetBitmap(FPicture);
  imgItem->SetNaturalSize();  // nothing to draw: no area of its own either
  FPalette = CapturePalette(FPicture.Palette());
  SetLibraryCommandsEnabled(false);  // until a library is open
}

void TfrmImageViewer::ApplySettings() {
  SettingsKey key;
  ViewerSettings settings;
  if (key.Open(kSettingsKey)) {
    settings = ReadViewerSettings(key);
    FDialogFolders = ReadDialogFolders(key);
  }
  key.Close();

  FZoom = settings.Zoom;
  if (settings.HasInvert) cbInvertBackground->setChecked(settings.Invert);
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
  key.Close();  // a settings file that cannot be written is lost without a message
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
  const QString path = FUi.OpenFileName(options);
  RememberDialogFolder(DialogPurpose::Open, path);
  return path;
}

FileDialogOptions TfrmImageViewer::DialogFor(DialogPurpose purpose) const {
  FileDialogOptions options;
  options.InitialFolder = QString::fromStdString(
      InitialDialogFolder(FDialogFolders[static_cast<size_t>(purpose)], FLibraryFileName));
  return options;
}

void TfrmImageViewer::RememberDialogFolder(DialogPurpose purpose, const QString& chosen) {
  const std::string folder = GetFileFolder(chosen.toStdString());
  if (!folder.empty()) FDialogFolders[static_cast<size_t>(purpose)] = folder;
}

void TfrmImageViewer::OpenLibraryFile(const QString& path) {
  const bool wasOpening = std::exchange(FOpening, true);
  FLibrary.Close();
  FCurrent = 0;
  emit LibraryChanged();  // the old library is gone; views must not read it during the walk
  bool opened = false;
  std::string reason;  // why it did not open, for the message's second line
  {
    CursorGuard hourGlass(FUi);
    const std::string file = path.toStdString();
    int type = 1;
    if (const Status status = OpenLibraryStream(file, FileMode::ReadWrite, FLibrary, type);
        !status) {
      reason = OpenFailureReason(file, status);
    } else {
      FLibraryFileName = file;
      setWindowTitle("VORL Image Viewer - " + path);
      FLibraryType = type;
      lblLibraryFormat->setText(QString("Library Type : %1").arg(FLibraryType));
      FIndex.Clear();
      reason = ScanLibrary();
      if (reason.empty()) {
        FLibraryOpened = true;
        opened = true;
        FCurrent = 0;
        SetLibraryCommandsEnabled(true);
        btnPrev->setEnabled(false);
        btnNextClick();
      }
    }
  }
  // Whatever was open before is closed now: nothing may step into the old index.
  if (opened) emit LibraryChanged();
  if (!opened) ForgetLibrary(QString::fromStdString(ErrorOpeningText(path.toStdString(), reason)));
  if (opened) OpenJournal();
  FOpening = wasOpening;
  // Back from the message box with no library: ask again, as activating the window does.
  if (!opened && !FLibraryOpened) QueueActivate();
}

std::string TfrmImageViewer::ScanLibrary() {
  // The walk lets window messages run; nothing may move the file or write into it meanwhile.
  SetCommandsEnabled(false);
  GaugeProgress messages(nullptr, FUi);  // no gauge: message processing only
  const Status walked = vorl::ScanLibrary(FLibrary, FLibraryType, FIndex, &messages);
  SetCommandsEnabled(true);
  const int records = FIndex.LastIndex + 1;
  if (records > 0) {
    sbImageSelect->setMaximum(FIndex.LastIndex);
    sbImageSelect->setValue(0);
    sbImageSelect->setMinimum(0);
  }
  if (!walked) return walked.Message();
  if (records == 0) return NoRecordReason(FLibrary.Size(), FLibraryType);
  return {};
}

bool TfrmImageViewer::ReopenLibrary() {
  int type = FLibraryType;
  const Status reopened = OpenLibraryStream(FLibraryFileName, FileMode::ReadWrite, FLibrary, type);
  if (reopened) return true;
  ForgetLibrary(QString::fromStdString(reopened.Message()) +
                "\n\nThe library could not be opened again. Open it again with File > Open.");
  return false;
}

void TfrmImageViewer::ForgetLibrary(const QString& message) {
  // Nothing may use a closed or foreign stream: the library counts as not open until the user
  // opens one, and the old index is gone.
  FLibrary.Close();
  FIndex.Clear();
  FJournal.reset();
  UpdateEditMenu();
  ShowNoLibrary();
  emit LibraryChanged();
  FUi.ShowError(message);
}

void TfrmImageViewer::ShowNoLibrary() {
  // As the window stands before its first library: nothing left of the one that was shown.
  FCurrent = 0;
  FLibraryFileName.clear();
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
  FPicture.SetSize(0, 0);
  imgItem->SetBitmap(FPicture);
  ApplyZoom();
  SetLibraryCommandsEnabled(false);
}

void TfrmImageViewer::SetLibraryCommandsEnabled(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{
           btnPrev, btnNext, btnExport, btnImport, btnJump, sbImageSelect, sbEditX, sbEditY}) {
    control->setEnabled(enabled);
  }
  for (QAction* command : {mnuExport, mnuImport, mnuExportRange, mnuExportToClipBoard,
                           mnuBuildNewLibrary, mnuMerge, mnuColourReplace}) {
    command->setEnabled(enabled);
  }
}

void TfrmImageViewer::SetCommandsEnabled(bool enabled) {
  FClient->setEnabled(enabled);
  menuBar()->setEnabled(enabled);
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

  // Menu commands, while their menu can be used.
  if (modifiers == Qt::ControlModifier) {
    const struct {
      int Key;
      QMenu* Menu;
      QAction* Command;
    } commands[] = {{Qt::Key_O, mnuFile, mnuOpen},
                    {Qt::Key_Q, mnuFile, mnuExit},
                    {Qt::Key_C, mnuImage, mnuExportToClipBoard}};
    for (const auto& command : commands) {
      if (key != command.Key) continue;
      if (!menuBar()->isEnabled() || !command.Menu->menuAction()->isEnabled() ||
          !command.Command->isEnabled()) {
        return false;
      }
      if (perform) command.Command->trigger();
      return true;
    }
  }
  return false;
}

void TfrmImageViewer::FormMouseMove() {
  // Over the bare surface the hand (from a link) goes back to the default; an hour-glass stays.
  if (FUi.Cursor() == CursorShape::HandPoint) FUi.SetCursor(CursorShape::Default);
}

}  // namespace vorl
