#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "colour/library_remap.h"
#include "library/palette.h"
#include "platform/bitmap8.h"
#include "ui/busy.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace vorl {

class ColourPanel;
class Gauge;
class LibrarySession;
class PictureView;
class UiServices;

// The Colour Replace dialog: the 256 colours of the palette (File Palette) beside 256 swap slots
// (Swap Palette); dragging a palette colour onto a slot maps every pixel of the slot's index to
// the dragged index. The mapping list, a live preview of the shown image, and Change, which
// rewrites the mapped pixel bytes of a range of images in place through the library session: its
// stream (the library stays held and open), its undo history and its runner (off the window's
// thread, the gauge showing the percent). Views follow the session's announcement of the images
// changed.
class TfrmColourReplace : public GuardedDialog {
  Q_OBJECT

 public:
  // Reads the open library's type and last image number from the session.
  TfrmColourReplace(std::shared_ptr<LibrarySession> session, UiServices& ui,
                    QWidget* parent = nullptr);

  // Inputs: from the session, the working copy from the opener (ShowColourReplace).
  int FLibraryType = 1;
  Bitmap8 imgPreviewSource;  // the working copy of the shown image
  int32_t FStartImage = 0;
  int32_t FEndImage = 0;
  ColourTable FPalette{};
  // Sets FEndImage and the End Image box to the library's last image number.
  void SetLastImage(int32_t lastImage);

  // Handlers.
  void FormShow();
  bool PanelDragOver(ColourPanel* target, QObject* dragged) const;
  void PanelDragDrop(ColourPanel* target, QObject* dragged);
  void btnPreviewClick();
  void sbResetClick();
  void btnCancelClick();
  void btnChangeClick();

  // For tests and the opener.
  QStringList MappingLines() const;
  ColourPanel* SourcePanel(int index) const { return FSourcePanels[static_cast<size_t>(index)]; }
  ColourPanel* SwapPanel(int index) const { return FSwapPanels[static_cast<size_t>(index)]; }
  ColourPanel* MapPanel(int index) const { return FMapPanels[static_cast<size_t>(index)]; }
  const Bitmap8& PreviewPicture() const { return FPreview; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CreatePalettePanels();
  QColor PaletteColour(int index) const;
  // Rewrites FStartImage..FEndImage through the session, recorded for undo; a failure is in the
  // result's Outcome (after one rolled back, saying so). False when the edit could not start (the
  // user was told; nothing was written).
  bool Rewrite(const ColourMapping& mapping, Progress* shown, RemapResult& result);

  std::shared_ptr<LibrarySession> FSession;
  UiServices& FUi;
  std::array<ColourPanel*, 256> FSourcePanels{};
  std::array<ColourPanel*, 256> FSwapPanels{};
  std::array<ColourPanel*, 256> FMapPanels{};
  int32_t FLastImage = 0;
  Bitmap8 FPreview;

  QLabel* lblHint = nullptr;
  QScrollArea* sbSource = nullptr;
  QPlainTextEdit* redtMapping = nullptr;
  QScrollArea* sbDestination = nullptr;
  QScrollArea* sbImage = nullptr;
  PictureView* imgPreviewShow = nullptr;
  QPushButton* btnPreview = nullptr;
  QToolButton* sbReset = nullptr;
  QLineEdit* edtStartImage = nullptr;
  QLineEdit* edtEndImage = nullptr;
  Gauge* gChange = nullptr;
  QPushButton* btnChange = nullptr;
  QPushButton* btnCancel = nullptr;
};

// Image > Colour Replace: makes the working copy of the session's shown picture (as shown, through
// the preview file) and shows the dialog modally over parent. A working copy that cannot be made
// is reported and no dialog is shown.
void ShowColourReplace(const std::shared_ptr<LibrarySession>& session, UiServices& ui,
                       QWidget* parent);

// Where the shown image and the dialog's preview pass through: "preview.bmp" in the program's cache
// folder ($XDG_CACHE_HOME, or ~/.cache, then "vorl-image-viewer"), made when missing; never the
// current folder, which for a desktop launch is the home folder.
std::string PreviewFilePath();

}  // namespace vorl
