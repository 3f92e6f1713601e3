// Handing images to the outside world and back: Export, Export to Clipboard, the external editor,
// Import and Export Range.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "exchange/export_image.h"
#include "exchange/export_range.h"
#include "exchange/file_naming.h"
#include "exchange/import_image.h"
#include "platform/integer_text.h"
#include "platform/picture_file.h"
#include "ui/bitmap_image.h"
#include "ui/gauge.h"
#include "ui/gauge_progress.h"
#include "ui/picture_view.h"
#include "ui/ui_services.h"
#include "viewer/ufrmImageViewer.h"

namespace vorl {

namespace {

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// The types Export's save dialog offers; the one chosen decides the file's format.
constexpr const char* kBitmapFilter = "Bitmap (*.bmp)";
constexpr const char* kPngFilter = "PNG (*.png)";
// The formats Export Range's folder picker offers, in the order of PictureFormat.
const QStringList kFormatChoices = {"Bitmap (.bmp)", "PNG (.png)"};

// Export Range's progress as the window shows it: the gauge, and the labels of the image the
// export loaded last, all of that one image (its number, dimensions and placement); the picture
// itself is hidden while the export works. The export's thread copies what the index says of each
// image it loads; the window's thread shows the latest copy, with at most one update waiting at a
// time, so the copies nobody sees cost a few numbers and no drawing.
class ExportRangeProgress : public GaugeProgress {
 public:
  struct Image {
    int Slot = 0;
    int Width = 0;
    int Height = 0;
    int PlacementX = 0;
    int PlacementY = 0;
  };

  ExportRangeProgress(Gauge* gauge, std::function<void(const Image&)> show)
      : GaugeProgress(gauge), FGauge(gauge), FShow(std::move(show)) {}
  ~ExportRangeProgress() override {
    End();
    QCoreApplication::sendPostedEvents(FGauge, QEvent::MetaCall);  // none may outlive this
  }
  // From the export's thread, right after it loaded image slot - 1.
  void Loaded(int slot, const LibraryIndex& index) {
    {
      const std::lock_guard<std::mutex> lock(FMutex);
      const auto at = static_cast<size_t>(slot);
      FLatest.Slot = slot;
      FLatest.Width = index.Widths[at];
      FLatest.Height = index.Heights[at];
      FLatest.PlacementX = index.PlacementX[at];
      FLatest.PlacementY = index.PlacementY[at];
      FFresh = true;
    }
    if (FPending.exchange(true)) return;
    QMetaObject::invokeMethod(
        FGauge, [this] { ShowLatest(); }, Qt::QueuedConnection);
  }
  // The export has ended: the window shows the last image itself; updates still waiting do nothing.
  void End() {
    const std::lock_guard<std::mutex> lock(FMutex);
    FEnded = true;
  }

 private:
  void ShowLatest() {
    FPending = false;  // a copy made from here on is shown by another update
    {
      const std::lock_guard<std::mutex> lock(FMutex);
      if (FEnded || !FFresh) return;
      FShown = FLatest;
      FFresh = false;
    }
    FShow(FShown);
  }

  Gauge* FGauge;
  std::function<void(const Image&)> FShow;
  std::mutex FMutex;
  Image FLatest;  // guarded by FMutex
  bool FFresh = false;
  bool FEnded = false;
  Image FShown;  // the window's thread's own
  std::atomic<bool> FPending{false};
};

}  // namespace

void TfrmImageViewer::btnExportClick() {
  if (!FSession->HasLibrary()) return;
  FileDialogOptions options = DialogFor(DialogPurpose::Export);
  options.Title = "Save As";
  options.Filter = QString(kBitmapFilter) + ";;" + kPngFilter;
  options.SelectedFilter = FExportFormat == PictureFormat::Png ? kPngFilter : kBitmapFilter;
  options.DefaultSuffix = "bmp";
  options.FileName = FromStd(FormatFileName(FSession->CurrentSlot() - 1));
  QString chosenFilter;
  options.ChosenFilter = &chosenFilter;
  const QString path = FUi.SaveFileName(options);
  if (path.isEmpty()) return;
  RememberDialogFolder(DialogPurpose::Export, path);
  // The type filter decides, not the name: a name ending in .png saved as a Bitmap is a BMP.
  FExportFormat = chosenFilter == kPngFilter ? PictureFormat::Png : PictureFormat::Bmp;
  const Status exported =
      ExportImage(FSession->Picture(), path.toStdString(), FSession->ShownPlacement(true),
                  FSession->ShownPlacement(false), FExportFormat);
  if (!exported) {
    FUi.ShowError(FromStd(exported.Message()));
    return;
  }
  if (mnuAutoEditExports->isChecked() && !FEditorPath.isEmpty()) {
    // An argument list, never a shell line: blanks or quotes in the path cannot change what runs.
    // A program that will not start is not reported; the files are written.
    const EditorLaunch launch = MakeEditorLaunch(FEditorPath.toStdString(), path.toStdString());
    QStringList arguments;
    for (const std::string& argument : launch.Arguments) arguments << FromStd(argument);
    FUi.StartProgram(FromStd(launch.Program), arguments, FromStd(launch.WorkingFolder));
  }
}

void TfrmImageViewer::mnuExportToClipBoardClick() {
  if (FSession->Picture().Empty()) return;
  FUi.SetClipboardImage(ToIndexedImage(FSession->Picture()));
}

void TfrmImageViewer::mnuSetEditorClick() {
  FileDialogOptions options = DialogFor(DialogPurpose::Editor);
  options.Title = "Select Image Editor";
  options.Filter = "Programs (*)";
  const QString path = FUi.OpenFileName(options);
  if (path.isEmpty()) return;
  RememberDialogFolder(DialogPurpose::Editor, path);
  const QFileInfo program(path);
  if (!program.isFile() || !program.isExecutable()) {
    FUi.ShowInformation(path + " is not a program that can be started.");
    return;
  }
  FEditorPath = path;
}

void TfrmImageViewer::btnImportClick() {
  if (FSession->HasLibrary() && FSession->Index().HoldsRecord(FSession->CurrentSlot())) {
    FileDialogOptions options = DialogFor(DialogPurpose::Import);
    options.Title = "Import Bitmap";
    options.Filter =
        "Bitmaps and PNG pictures (*.bmp *.png);;Bitmaps (*.bmp);;PNG pictures (*.png)";
    options.DefaultSuffix = "bmp";
    const QString path = FUi.OpenPictureFileName(options);
    if (!path.isEmpty()) {
      RememberDialogFolder(DialogPurpose::Import, path);
      ChangeLog* log = nullptr;
      if (!BeginEdit(EditKind::Import, ImportEditText(FSession->CurrentSlot() - 1), log)) return;
      const ImportOutcome outcome = ImportBitmap(
          FSession->LibraryStream(), FSession->LibraryType(), FSession->EditableIndex(),
          FSession->CurrentSlot(), path.toStdString(), &FSession->EditablePicture(), log);
      EndEdit(outcome.Imported());
      if (outcome.Beep()) {
        FUi.Beep();
        FUi.ShowInformation(FromStd(outcome.Result.Message()));
        if (outcome.Mappable) ImportMappedPicture(path);
        return;
      }
      ShowImported(outcome);
    }
  }
  SetPlacementLabels();
}

void TfrmImageViewer::ShowImported(const ImportOutcome& outcome) {
  if (!outcome.Imported()) {
    FUi.ShowError(FromStd(outcome.Result.Message()));
    return;
  }
  imgItem->SetBitmap(FSession->Picture());
  // A new placement moves the picture when placements or centring decide where it sits.
  if (outcome.PlacementImported) PositionImage();
  FSession->AnnounceImagesChanged(FSession->CurrentSlot() - 1, FSession->CurrentSlot() - 1);
}

void TfrmImageViewer::ImportMappedPicture(const QString& path) {
  bool dither = false;
  if (!FUi.AskMapColours("Map the colours of " + path +
                             " to the library's palette?\r\rA colour the palette holds keeps its "
                             "index (where it holds it more than once, the index the image has "
                             "now); any other takes the nearest palette colour, and a transparent "
                             "pixel index 0.",
                         dither)) {
    return;
  }
  PreparedImport prepared;
  {
    CursorGuard hourGlass(FUi);
    prepared = PrepareImport(FSession->LibraryStream(), FSession->LibraryType(),
                             FSession->EditableIndex(), FSession->CurrentSlot(), path.toStdString(),
                             ImportOptions{.MapColours = true, .Dither = dither});
  }
  if (!prepared.Outcome.Imported()) {
    // The file changed since it was refused: say what it is now, as Import would.
    if (prepared.Outcome.Beep()) {
      FUi.Beep();
      FUi.ShowInformation(FromStd(prepared.Outcome.Result.Message()));
    } else {
      FUi.ShowError(FromStd(prepared.Outcome.Result.Message()));
    }
    return;
  }
  const int64_t pixels = int64_t{prepared.Pixels.Width()} * prepared.Pixels.Height();
  const int64_t inexact = prepared.Outcome.InexactPixels;
  MappedPicturePreview preview;
  preview.Before = ToArgbImage(prepared.Original);
  preview.After = ToRgbImage(prepared.Pixels);
  preview.Text = inexact == 0 ? QString("Every one of the %1 pixels was exact.").arg(pixels)
                              : QString(
                                    "%1 of the %2 pixels were not exact: they take the "
                                    "nearest colour of the palette%3.")
                                    .arg(inexact)
                                    .arg(pixels)
                                    .arg(dither ? ", dithered" : "");
  preview.Text += QString("\r\rImport it into image %1?").arg(FSession->CurrentSlot() - 1);
  preview.AcceptCaption = "&Import";
  if (!FUi.ConfirmMappedPicture(preview)) return;

  ChangeLog* log = nullptr;
  if (!BeginEdit(EditKind::Import, ImportEditText(FSession->CurrentSlot() - 1), log)) return;
  const ImportOutcome outcome = WriteImport(
      FSession->LibraryStream(), FSession->LibraryType(), FSession->EditableIndex(),
      FSession->CurrentSlot(), path.toStdString(), prepared, &FSession->EditablePicture(), log);
  EndEdit(outcome.Imported());
  ShowImported(outcome);
  SetPlacementLabels();
}

void TfrmImageViewer::mnuExportRangeClick() {
  if (!FSession->HasLibrary()) return;
  int32_t first = 0;
  int32_t last = 0;
  int32_t offset = 0;
  if (!ParseInteger(FUi.InputBox("First Image", "Enter first image number", "").toStdString(),
                    first) ||
      !ParseInteger(FUi.InputBox("Last Image", "Enter last image number", "").toStdString(),
                    last) ||
      !ParseInteger(
          FUi.InputBox("Offset Number", "Enter offset number (0 if unsure)", "").toStdString(),
          offset)) {
    return;
  }
  if (!ExportRangeAccepted(FSession->Index(), first, last)) return;
  // A cancelled folder picker ends the command: nothing is created anywhere. The picker starts in
  // the folder picked last; the pictures' format is chosen under the folders. Both are kept for
  // the next export.
  int formatChoice = FExportFormat == PictureFormat::Png ? 1 : 0;
  const QString folder = FUi.BrowseForFolderWithChoice(
      "Please specify a directory", "Save pictures as:", kFormatChoices, formatChoice,
      QString::fromStdString(FDialogFolders[static_cast<size_t>(DialogPurpose::ExportRange)]));
  if (folder.isEmpty()) return;
  FDialogFolders[static_cast<size_t>(DialogPurpose::ExportRange)] = folder.toStdString();
  FExportFormat = formatChoice == 1 ? PictureFormat::Png : PictureFormat::Bmp;

  ExportRangeOutcome outcome;
  {
    CursorGuard hourGlass(FUi);
    imgItem->hide();
    gExportRange->SetProgress(0);
    gExportRange->show();
    // The labels follow the images as they are written, each time all of one image.
    ExportRangeProgress shown(gExportRange, [this](const ExportRangeProgress::Image& image) {
      ShowExportingImage(image.Slot, image.Width, image.Height, image.PlacementX, image.PlacementY);
    });
    const int type = FSession->LibraryType();
    const bool invert = cbInvertBackground->isChecked();
    const PictureFormat format = FExportFormat;
    // Off the window's thread, with the window's controls and menus disabled meanwhile; closing
    // the window stops the export after its current image.
    FStopOnClose = true;
    LibraryIndex& index = FSession->EditableIndex();
    Bitmap8& picture = FSession->EditablePicture();
    (void)FSession->Run(
        [&](Progress& progress) {
          outcome = ExportRange(
              FSession->LibraryStream(), type, index, first, last, offset, folder.toStdString(),
              invert, &progress, picture, [&](int slot) { shown.Loaded(slot, index); }, format);
        },
        &shown);
    shown.End();
    FStopOnClose = false;
    imgItem->show();
    if (outcome.LastSlot > 0) ShowExportedImage(outcome.LastSlot);
    gExportRange->hide();
  }
  FUi.Beep();
  const int total = std::max(0, last - first + 1);
  if (outcome.Stopped) {
    FUi.ShowInformation(QString("The export was stopped because the window was closed.\n\n%1 of "
                                "%2 images were written to %3.")
                            .arg(outcome.Written)
                            .arg(total)
                            .arg(folder));
  } else if (outcome.Result.IsOk()) {
    FUi.ShowInformation("Export Complete!");
  } else {
    // Not "complete": say what stopped it and how far it got.
    FUi.ShowError(FromStd(outcome.Result.Message()) +
                  QString("\n\n%1 of %2 images were exported before this error.")
                      .arg(outcome.Written)
                      .arg(total));
  }
  CloseIfAskedWhileBusy();
}

void TfrmImageViewer::ShowExportingImage(int slot, int width, int height, int placementX,
                                         int placementY) {
  lblDimensions->setText(QString("Dimensions : %1 x %2").arg(width).arg(height));
  lblImageNumber->setText(
      QString("Image : %1 of %2").arg(slot - 1).arg(FSession->Index().LastIndex));
  SetPlacementLabels(placementX, placementY);
}

void TfrmImageViewer::ShowExportedImage(int slot) {
  // The picture holds the last image exported; show it as stepping to it would.
  FSession->CurrentSlot() = slot;
  imgItem->SetBitmap(FSession->Picture());
  ApplyZoom();
  lblDimensions->setText(QString("Dimensions : %1 x %2")
                             .arg(FSession->Index().Widths[static_cast<size_t>(slot)])
                             .arg(FSession->Index().Heights[static_cast<size_t>(slot)]));
  SetImageNumberLabel();
  SetPlacementLabels();
  SetImageSelectPosition(FSession->CurrentSlot() - 1);
  FSession->AnnounceCurrentChanged();
}

}  // namespace vorl
