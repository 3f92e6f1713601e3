#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <memory>
#include <string>

#include "journal/edit_text.h"
#include "library/library_index.h"
#include "library/palette.h"
#include "platform/bitmap8.h"
#include "platform/file_stream.h"
#include "session/library_session.h"
#include "ui/ui_services.h"
#include "viewer/viewer_settings.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QScrollBar;
class QToolButton;

namespace vorl {

struct MergeResult;
struct ImportOutcome;
class AnchorLayout;
class ChangeLog;
class Gauge;
class Marquee;
class PictureView;
class TfrmContactSheet;
class TfrmPlayRange;
class UiServices;

// The main window: a view of the library session (the open library, its index, its history and
// the shown picture live there) that starts every command. Handlers carry the names of the
// controls and events they serve. The class is split by concern over the files named
// ufrmImageViewer*.cpp in this folder (docs/ARCHITECTURE.md lists them).
class TfrmImageViewer : public QMainWindow {
  Q_OBJECT

 public:
  // The client area the controls' positions were laid out for, and the frame (borders, caption
  // and menu bar) around it that makes up the window's nominal outer size.
  static constexpr int kDesignClientWidth = 589;
  static constexpr int kDesignClientHeight = 428;
  static constexpr int kFrameWidth = 16;
  static constexpr int kFrameHeight = 58;
  static constexpr int kMinimumClientWidth = 585 - kFrameWidth;

  explicit TfrmImageViewer(UiServices& ui, QWidget* parent = nullptr);
  ~TfrmImageViewer() override;

  // File > Open: asks for a library and opens it; cancelling before any library was opened ends
  // the program.
  void OpenLibrary();
  // Opens the library at path (the dialog's answer, or the program's argument).
  void OpenLibraryFile(const QString& path);
  // Runs OpenLibrary while no library has been opened successfully since the start.
  void FormActivate();
  void FormResize();

  // Navigation.
  void btnNextClick();
  void btnPrevClick();
  void btnJumpClick();
  void sbImageSelectChange(int position);
  void cbInvertBackgroundClick();

  // Zoom, position and placement.
  void ApplyZoom();
  void PositionImage();
  void ZoomButtonClick(float factor);
  void sbZoomChange(int position);
  void cbAutoCentreClick();
  void cbApplyPlacementsClick();
  void sbEditXClick();
  void sbEditYClick();

  // Export, clipboard, editor, import, export range.
  void btnExportClick();
  void mnuExportToClipBoardClick();
  void mnuSetEditorClick();
  void btnImportClick();
  void mnuExportRangeClick();

  // Commands that open a dialog over the session (Colour Replace, Build New Library), and Merge.
  void mnuColourReplaceClick();
  void mnuBuildNewLibraryClick();
  void btnNextKeyDown(Qt::KeyboardModifiers modifiers);
  void mnuImageClick();
  void mnuMergeClick();
  // Image > Contact Sheet: opens the sheet beside the window, or brings it to the front.
  void mnuContactSheetClick();

  // Image > Play Range (ufrmImageViewerPlayRange.cpp).
  void mnuPlayRangeClick();

  // Edit menu: Undo and Redo of the library's edits, through its undo journal.
  void mnuEditClick();
  void mnuUndoClick();
  void mnuRedoClick();
  // Edit > Clear Undo History: drops the open library's journal after the user confirms.
  void mnuClearUndoHistoryClick();

  // About and credits.
  void mnuAboutClick();
  void lblContactClick();
  void lblContactMouseMove();

  // The open library, its index, history and shown picture: what every window reads.
  LibrarySession& Session() const { return *FSession; }
  // The window's own view settings.
  float Zoom() const { return FZoom; }
  const QString& EditorPath() const { return FEditorPath; }
  bool LibraryOpenedOnce() const { return FLibraryOpened; }

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // While a long operation runs the window stays: Export Range stops after its current image,
  // the others finish; the window closes when the operation has ended.
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A .wil file dropped onto the window opens as File > Open would open it.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void FormCreate();
  void QueueActivate();
  QString AskLibraryPath();
  void FormDestroy();
  void FormMouseMove();
  // The window's keys (see ViewerKeys): the buttons' access keys, stepping keys and common
  // commands, each run through the handler of the control or menu item it stands for.
  bool TakeKey(const QKeyEvent& event, bool perform);
  void BuildControls();
  void BuildPictureArea();
  void BuildStepControls();
  void BuildZoomControls();
  void BuildViewOptions();
  void ConnectControls();
  // A label at its design position, sized for the widest text it shows within room pixels.
  QLabel* NewLabel(const char* name, const QString& text, QPoint at, int room,
                   const QString& widest, unsigned anchors);
  // The menus, from one table of commands (ufrmImageViewerMenu.cpp).
  struct MenuCommand;
  void BuildMenu();
  void mnuExitClick();
  void BuildCredits();
  void ApplySettings();
  // Walks a library being opened into its index; the reason it cannot be shown, or empty.
  std::string ScanLibrary(NextLibrary& next);
  // Caption, type label, scroll bar and commands for the library just opened, its first image
  // shown.
  void ShowOpenedLibrary(const QString& path);
  void LoadImageRecord();
  // Loads the record of FCurrent and tells whether the step's test finds it an empty slot.
  bool LoadAndTestEmpty(bool (*isEmpty)(int width, int height));
  // Zoom and labels of the slot where a step stops, then the scroll bar.
  void FinishStep(bool empty);
  // The options every file dialog of a purpose starts from: its title and filter are the caller's;
  // it starts in the folder last used for the purpose (see InitialDialogFolder).
  FileDialogOptions DialogFor(DialogPurpose purpose) const;
  // Keeps the folder of a path chosen in a dialog of the purpose, for the next one and the next
  // run.
  void RememberDialogFolder(DialogPurpose purpose, const QString& chosen);
  void SetImageNumberLabel();
  void SetPlacementLabels();
  void SetPlacementLabels(int x, int y);
  void SetImageSelectPosition(int position);
  bool EditPlacement(bool axisX);
  // A run of the session started or ended: the window's commands wait meanwhile (keys pressed
  // then are kept and run afterwards); a close asked for meanwhile closes the window after it.
  void SessionBusyChanged(bool busy);
  // Runs long work through the session with the gauge shown (moving while the work tells no
  // percent) and the hour-glass; false when another run was going on and nothing ran.
  bool RunWithGauge(const SessionRunner::Work& work);
  // Shows an image as Jump does (backward: as Prev does from the image after it, so that empty
  // slots are skipped going back); nothing while the number is not an image of the library. The
  // other views ask for it through the session.
  void ShowImage(int number, bool backward);
  // Closes the window once the operation that was running when the user closed it has ended.
  void CloseIfAskedWhileBusy();
  // The commands that work on an open library: buttons, the image scroll bar, menu items.
  void SetLibraryCommandsEnabled(bool enabled);
  // Caption, labels, scroll bar, picture and commands as they are while no library is open.
  void ShowNoLibrary();
  // Closes the library and empties the index after it was lost, and tells the user.
  void ForgetLibrary(const QString& message);
  // Whether the library's path still leads to the file the window holds; when it does not
  // (deleted, or another file put in its place), closes it, says so and leaves no library open.
  bool LibraryStillAtItsPath();
  void RewalkLibrary();
  void ShowMergeResult(const MergeResult& result);
  void ShowExportedImage(int slot);
  // While Export Range works (the picture hidden): every label of one image it loaded together;
  // the session's own picture and index are the export's meanwhile.
  void ShowExportingImage(int slot, int width, int height, int placementX, int placementY);
  // The picture's size at the zoom, and its place in the box for a placement (used when Apply
  // Placements is ticked).
  void SizePicture(int width, int height);
  void PlacePicture(int placementX, int placementY);
  // After Import refused a picture by depth whose colours can be mapped: asks, previews, and
  // imports the mapped picture when the user confirms.
  void ImportMappedPicture(const QString& path);
  // What a finished import changes in the window.
  void ShowImported(const ImportOutcome& outcome);
  // The undo journal (ufrmImageViewerEdit.cpp): read when a library is opened; every edit is
  // recorded between BeginEdit (false: the edit must not run, the user was told) and EndEdit.
  void OpenJournal();
  bool BeginEdit(EditKind kind, const std::string& description, ChangeLog*& log);
  bool EndEdit(bool succeeded);
  void UpdateEditMenu();
  void UndoOrRedo(bool redo);

  UiServices& FUi;

  // The session, shared with the windows that read it: the library's state (stream, index, shown
  // slot FCurrent and picture, history) is the session's, read and changed through it.
  std::shared_ptr<LibrarySession> FSession;

  bool FLibraryOpened = false;  // a library was opened successfully since the start
  bool FOpening = false;        // the open dialog or an opening is running
  bool FEnding = false;         // cancelled before any library: the window is closing
  bool FActivatePending = false;
  bool FMergeEnabled = false;    // unlocked by Shift+Alt with a key on the Next button
  bool FCloseRequested = false;  // the window was closed while a run was going on
  bool FStopOnClose = false;     // that run (Export Range) stops at its next image when closed

  float FZoom = 1.0f;
  QString FEditorPath;
  DialogFolders FDialogFolders;
  PictureFormat FExportFormat = PictureFormat::Bmp;  // Export and Export Range chose it last

  std::unique_ptr<AnchorLayout> FAnchors;
  // The author credit's left edge at the design size, and the space kept between two texts.
  static constexpr int kCreditLeft = 407;
  static constexpr int kTextGap = 4;

  // Controls, named as the user knows them.
  QWidget* FClient = nullptr;
  QLabel* lblFileImage = nullptr;
  QScrollArea* sbImage = nullptr;
  QWidget* FImageCanvas = nullptr;
  PictureView* imgItem = nullptr;
  QScrollBar* sbImageSelect = nullptr;
  QLabel* lblDimensions = nullptr;
  QLabel* lblImageNumber = nullptr;
  QPushButton* btnPrev = nullptr;
  QPushButton* btnNext = nullptr;
  QPushButton* btnExport = nullptr;
  QPushButton* btnImport = nullptr;
  QPushButton* btnJump = nullptr;
  QGroupBox* gbMagnify = nullptr;
  QRadioButton* rb50 = nullptr;
  QRadioButton* rb100 = nullptr;
  QRadioButton* rb200 = nullptr;
  QRadioButton* rb400 = nullptr;
  QRadioButton* rb800 = nullptr;
  QScrollBar* sbZoom = nullptr;
  QCheckBox* cbInvertBackground = nullptr;
  QCheckBox* cbSkipEmptySlots = nullptr;
  QCheckBox* cbAutoCentre = nullptr;
  QCheckBox* cbApplyPlacements = nullptr;
  QLabel* lblLibraryFormat = nullptr;
  QToolButton* sbEditX = nullptr;
  QLabel* lbl1 = nullptr;
  QToolButton* sbEditY = nullptr;
  QLabel* lbl2 = nullptr;
  Marquee* FMarquee = nullptr;
  Gauge* gExportRange = nullptr;
  QLabel* lblContact = nullptr;
  QLabel* lblSpecialThanks = nullptr;
  QLabel* lblVersion = nullptr;

  QMenu* mnuFile = nullptr;
  QMenu* mnuEdit = nullptr;
  QAction* mnuUndo = nullptr;
  QAction* mnuRedo = nullptr;
  QAction* mnuKeepUndoHistory = nullptr;
  QAction* mnuClearUndoHistory = nullptr;
  QMenu* mnuImage = nullptr;
  QMenu* mnuHelp = nullptr;
  QAction* mnuOpen = nullptr;
  QAction* mnuExit = nullptr;
  QAction* mnuExport = nullptr;
  QAction* mnuImport = nullptr;
  QAction* mnuExportRange = nullptr;
  QAction* mnuExportToClipBoard = nullptr;
  QAction* mnuBuildNewLibrary = nullptr;
  QAction* mnuMerge = nullptr;
  QAction* mnuSetEditor = nullptr;
  QAction* mnuAutoEditExports = nullptr;
  QAction* mnuColourReplace = nullptr;
  QAction* mnuAbout = nullptr;
  QAction* mnuContactSheet = nullptr;
  QPointer<QWidget> FContactSheet;  // a TfrmContactSheet, once opened
  QAction* mnuPlayRange = nullptr;
  QPointer<QWidget> FPlayRange;  // a TfrmPlayRange, while one plays
};

}  // namespace vorl
