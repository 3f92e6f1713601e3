/*
 * Runs the dialog that maps palette entries onto others, previews the result on the shown picture
 * and rewrites a range of the library's images. The text of redtMapping is the one store of the
 * mappings: a drop rewrites it, and both the preview and the rewrite parse it anew. Previews start
 * from imgPreviewSource, which the opener sets before the dialog runs, and pass through the
 * preview file into FPreview. The palette panels are built from FPalette at the first show. Change
 * checks its input, runs the rewrite through the session, announces the range to the views and
 * closes the dialog.
 */
#include "colour/ufrmColourReplace.h"

#include <cstdlib>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <cstring>

#include "colour/colour_mapping.h"
#include "colour/colour_panel.h"
#include "colour/library_remap.h"
#include "journal/edit_text.h"
#include "platform/bmp_codec.h"
#include "platform/paths.h"
#include "session/library_session.h"
#include "ui/gauge.h"
#include "ui/gauge_progress.h"
#include "ui/picture_view.h"
#include "ui/readable.h"
#include "ui/ui_services.h"

namespace vorl {

namespace {

constexpr int kFormWidth = 600;
constexpr int kTextGap = 4;

// A label at its design position, sized to its text and ending before whatever stands at
// `before` (the next control to its right, or the form's edge).
QLabel* WhiteLabel(QWidget* parent, const QString& text, QPoint at, int before,
                   QColor colour = Qt::white) {
  auto* label = new QLabel(text, parent);
  label->move(at);
  label->setFont(DesignFont("Tahoma", 11));
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, colour);
  label->setPalette(colours);
  // The room is counted from the label's own x: at 16 with `before` 106, 106 - 4 - 16 leaves 86
  // pixels.
  FitLabel(label, before - kTextGap - at.x());
  return label;
}

QScrollArea* PanelColumn(QWidget* parent, const char* name, QRect rect) {
  auto* box = new QScrollArea(parent);
  box->setObjectName(name);
  box->setGeometry(rect);
  box->setFrameShape(QFrame::NoFrame);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* content = new QWidget;
  content->setObjectName(QString(name) + "Content");
  // Two columns of 128 panels, 22 pixels apart.
  content->resize(46, 2 + 22 * 128);
  box->setWidget(content);
  return box;
}

// Entries 0–127 fill the left column and 128–255 the right, downwards: index 130 gives x 24 and y
// 2 + 22 * 2 = 46. The last row starts at 2796, so a 20-pixel panel just fits the content's 2818.
QPoint PanelPosition(int index) { return {index < 128 ? 2 : 24, 2 + 22 * (index % 128)}; }

}  // namespace

TfrmColourReplace::TfrmColourReplace(std::shared_ptr<LibrarySession> session, UiServices& ui,
                                     QWidget* parent)
    : GuardedDialog(parent), FSession(std::move(session)), FUi(ui) {
  setObjectName("frmColourReplace");
  setWindowTitle("Colour Replace");
  setWindowFlags(Qt::Dialog | Qt::Tool);
  setFixedSize(kFormWidth, 436);
  setAutoFillBackground(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);

  setFont(DesignFont("MS Sans Serif", 11));

  lblHint = WhiteLabel(
      this,
      "Drag & drop from the File Palette into the Swap Palette (preview automatically updated)",
      {16, 14}, kFormWidth, Qt::yellow);
  lblHint->setObjectName("lblHint");
  WhiteLabel(this, "File Palette :", {16, 30}, 106);
  WhiteLabel(this, "Mapping :", {106, 30}, 316);
  WhiteLabel(this, "Swap Palette :", {316, 30}, 408);
  WhiteLabel(this, "Preview :", {408, 30}, kFormWidth);
  WhiteLabel(this, "Start Image :", {8, 340}, 104);
  WhiteLabel(this, "End Image :", {8, 364}, 104);

  sbSource = PanelColumn(this, "sbSource", QRect(16, 54, 68, 263));
  redtMapping = new QPlainTextEdit(this);
  redtMapping->setObjectName("redtMapping");
  redtMapping->setGeometry(104, 48, 185, 273);
  redtMapping->setReadOnly(true);
  redtMapping->setLineWrapMode(QPlainTextEdit::NoWrap);  // one mapping, one line
  redtMapping->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  sbDestination = PanelColumn(this, "sbDestination", QRect(317, 54, 69, 263));

  sbImage = new QScrollArea(this);
  sbImage->setObjectName("sbImage");
  sbImage->setGeometry(407, 47, 178, 222);
  QPalette white = sbImage->palette();
  white.setColor(QPalette::Window, Qt::white);
  sbImage->setPalette(white);
  sbImage->setBackgroundRole(QPalette::Window);
  imgPreviewShow = new PictureView;
  imgPreviewShow->setObjectName("imgPreviewShow");
  sbImage->setWidget(imgPreviewShow);

  btnPreview = new QPushButton("&Preview", this);
  btnPreview->setObjectName("btnPreview");
  btnPreview->setGeometry(407, 280, 75, 25);
  sbReset = new QToolButton(this);
  sbReset->setObjectName("sbReset");
  sbReset->setText("X");
  sbReset->setToolTip("Reset Mappings");
  sbReset->setGeometry(267, 327, 23, 22);
  edtStartImage = new QLineEdit("0", this);
  edtStartImage->setObjectName("edtStartImage");
  edtStartImage->setGeometry(104, 336, 97, 21);
  edtEndImage = new QLineEdit("0", this);
  edtEndImage->setObjectName("edtEndImage");
  edtEndImage->setGeometry(104, 360, 97, 21);
  gChange = new Gauge(Qt::Horizontal, this);
  gChange->setObjectName("gChange");
  gChange->setGeometry(8, 405, 425, 17);
  gChange->SetColours(Qt::blue, Qt::white);
  btnChange = new QPushButton("&Change", this);
  btnChange->setObjectName("btnChange");
  btnChange->setGeometry(440, 405, 75, 25);
  btnCancel = new QPushButton("&Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(520, 405, 75, 25);
  UseStandardScrollBarColours(this);

  setTabOrder(sbSource, redtMapping);
  setTabOrder(redtMapping, sbDestination);
  setTabOrder(sbDestination, sbImage);
  setTabOrder(sbImage, btnPreview);
  setTabOrder(btnPreview, edtStartImage);
  setTabOrder(edtStartImage, edtEndImage);
  setTabOrder(edtEndImage, btnChange);
  setTabOrder(btnChange, btnCancel);

  connect(btnPreview, &QPushButton::clicked, this, &TfrmColourReplace::btnPreviewClick);
  connect(sbReset, &QToolButton::clicked, this, &TfrmColourReplace::sbResetClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmColourReplace::btnCancelClick);
  connect(btnChange, &QPushButton::clicked, this, &TfrmColourReplace::btnChangeClick);

  FPalette = CapturePalette(BuiltInPalette());
  if (FSession->HasLibrary()) {
    FLibraryType = FSession->LibraryType();
    SetLastImage(FSession->Index().LastIndex);
  }
}

// FLastImage is the limit btnChangeClick checks the typed range against.
void TfrmColourReplace::SetLastImage(int32_t lastImage) {
  FLastImage = lastImage;
  FEndImage = lastImage;
  edtEndImage->setText(QString::number(lastImage));
}

// The first source panel stands for all the panels: while it is null none has been built, and
// later shows keep the existing ones.
void TfrmColourReplace::showEvent(QShowEvent* event) {
  GuardedDialog::showEvent(event);
  if (FSourcePanels[0] == nullptr) FormShow();
}

void TfrmColourReplace::FormShow() {
  CursorGuard hourGlass(FUi);
  CreatePalettePanels();
}

// Red is in the lowest byte: 0x804020 gives red 32, green 64, blue 128.
QColor TfrmColourReplace::PaletteColour(int index) const {
  const uint32_t colour = FPalette[static_cast<size_t>(index)];
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// The order matters: swap and map panels copy colour and hint from the source panels, and map
// panels are created after the swap panels, at the same positions under the same parent, so Qt
// stacks them on top. At 10 pixels against 20, a map panel covers a quarter of its slot and still
// shows the original colour when a drop has recoloured the rest.
void TfrmColourReplace::CreatePalettePanels() {
  if (FSourcePanels[0] != nullptr) return;
  QWidget* source = sbSource->widget();
  QWidget* destination = sbDestination->widget();
  auto place = [](ColourPanel* panel, int index, int side) {
    panel->setGeometry(QRect(PanelPosition(index), QSize(side, side)));
  };
  for (int i = 0; i < 256; ++i) {
    const QString hint = QString::fromStdString(ColourText(FPalette[static_cast<size_t>(i)]));
    auto* panel = new ColourPanel(source, QString("Source%1").arg(i), PaletteColour(i), hint);
    place(panel, i, 20);
    panel->setToolTip(hint);
    panel->SetDraggable(true);
    FSourcePanels[static_cast<size_t>(i)] = panel;
  }
  for (int i = 0; i < 256; ++i) {
    const ColourPanel* from = FSourcePanels[static_cast<size_t>(i)];
    auto* panel =
        new ColourPanel(destination, QString("Destination%1").arg(i), from->Colour(), from->Hint());
    place(panel, i, 20);
    panel->SetDraggable(true);
    panel->setAcceptDrops(true);
    panel->OnDragOver = [this](ColourPanel* target, QObject* dragged) {
      return PanelDragOver(target, dragged);
    };
    panel->OnDragDrop = [this](ColourPanel* target, QObject* dragged) {
      PanelDragDrop(target, dragged);
    };
    FSwapPanels[static_cast<size_t>(i)] = panel;
  }
  for (int i = 0; i < 256; ++i) {
    const ColourPanel* from = FSourcePanels[static_cast<size_t>(i)];
    auto* panel =
        new ColourPanel(destination, QString("Map%1").arg(i), from->Colour(), from->Hint());
    place(panel, i, 10);
    panel->setToolTip(from->Hint());
    FMapPanels[static_cast<size_t>(i)] = panel;
  }
  // Qt does not show children added to a parent that is already visible, and the panels are built
  // while the dialog is being shown, so they are shown explicitly.
  for (ColourPanel* panel : FSourcePanels) panel->show();
  for (ColourPanel* panel : FSwapPanels) panel->show();
  for (ColourPanel* panel : FMapPanels) panel->show();
}

// Source panels share one parent and swap panels another, so a different parent means a drag from
// one palette to the other; a swap panel dragged onto another swap panel is refused. The cast
// gives null for a null or foreign object, which is refused too.
bool TfrmColourReplace::PanelDragOver(ColourPanel* target, QObject* dragged) const {
  const auto* panel = qobject_cast<const ColourPanel*>(dragged);
  return panel != nullptr && target != nullptr && panel->parent() != target->parent();
}

// Dropping "Source200" on "Destination17" maps slot 17 to entry 200. The numbers depend on the
// names given in CreatePalettePanels: with other prefixes toInt would fail and give 0, silently
// mapping the wrong entry. The list is written back before the preview, which reads it from the
// text box.
void TfrmColourReplace::PanelDragDrop(ColourPanel* target, QObject* dragged) {
  auto* source = qobject_cast<ColourPanel*>(dragged);
  if (!PanelDragOver(target, source)) return;
  // Slot and palette entry come from the panels' names ("Destination<n>", "Source<m>").
  const int slot = target->objectName().mid(int(std::strlen("Destination"))).toInt();
  const int index = source->objectName().mid(int(std::strlen("Source"))).toInt();
  std::vector<std::string> lines;
  for (const QString& line : MappingLines()) lines.push_back(line.toStdString());
  AddMapping(lines, FPalette, static_cast<uint8_t>(slot), static_cast<uint8_t>(index));
  QStringList text;
  for (const std::string& line : lines) text << QString::fromStdString(line);
  redtMapping->setPlainText(text.join('\n'));
  target->SetColour(source->Colour());
  btnPreviewClick();
}

// Splitting an empty text would give one empty line, not an empty list.
QStringList TfrmColourReplace::MappingLines() const {
  const QString text = redtMapping->toPlainText();
  return text.isEmpty() ? QStringList() : text.split('\n');
}

// Each preview starts again from imgPreviewSource, not from FPreview, so pixels changed by an
// earlier preview are not mapped a second time and a reset mapping leaves no trace. On a failure
// the method returns before FPreview is touched, and the former preview stays.
void TfrmColourReplace::btnPreviewClick() {
  std::vector<std::string> lines;
  for (const QString& line : MappingLines()) lines.push_back(line.toStdString());
  ColourMapping mapping;
  const Status parsed = ParseMappingLines(lines, mapping);
  if (!parsed) {
    FUi.ShowError(QString::fromStdString(parsed.Message()));
    return;
  }
  // The working copy goes through the preview file, which is left in place.
  const std::string preview = PreviewFilePath();
  Status status = SaveBmpFile(preview, imgPreviewSource);
  DecodedBmp loaded;
  if (status) status = LoadBmpFile(preview, loaded);
  if (!status) {
    FUi.ShowError(QString::fromStdString(status.Message()));
    return;
  }
  FPreview = loaded.Image;
  if (FPreview.Empty()) FPreview.SetSize(0, 0);
  ApplyMapping(mapping, FPreview);
  imgPreviewShow->SetBitmap(FPreview);
  imgPreviewShow->SetNaturalSize();
}

// The map panels are never recoloured, so they hold the colours the swap panels go back to. The
// null test covers a reset before the first show, when no panels exist. The text is cleared first
// because the preview is made from it.
void TfrmColourReplace::sbResetClick() {
  redtMapping->clear();
  for (int i = 0; i < 256; ++i) {
    if (FSwapPanels[static_cast<size_t>(i)] != nullptr) {
      FSwapPanels[static_cast<size_t>(i)]->SetColour(FMapPanels[static_cast<size_t>(i)]->Colour());
    }
  }
  btnPreviewClick();
}

void TfrmColourReplace::btnCancelClick() {
  reject();  // refused while a rewrite runs; the dialog closes when it has ended
}

// Nothing is stored or started until both range and mapping have passed, so wrong input leaves the
// dialog open for correction. When both are wrong, only the range is reported. From the disabling
// of btnChange on, every path ends in accept(), so the button is not enabled again.
void TfrmColourReplace::btnChangeClick() {
  if (IsBusy()) return;
  std::vector<std::string> lines;
  for (const QString& line : MappingLines()) lines.push_back(line.toStdString());
  ColourMapping mapping;
  const Status parsed = ParseMappingLines(lines, mapping);
  ImageRange range;
  const Status checked = CheckRemapRange(edtStartImage->text().toStdString(),
                                         edtEndImage->text().toStdString(), FLastImage, range);
  if (!checked) {
    FUi.ShowInformation(QString::fromStdString(checked.Message()));
    return;
  }
  if (!parsed) {
    FUi.ShowError(QString::fromStdString(parsed.Message()));
    return;
  }
  FStartImage = range.Start;
  FEndImage = range.End;
  btnChange->setEnabled(false);
  RemapResult result;
  bool rewritten = false;
  {
    // Until the rewrite ends, no way out closes the dialog (Cancel, Escape, the close box).
    BusyScope busy(FBusy);
    // These guards live only in this block, so they are gone before a message is shown or the
    // dialog closes.
    CursorGuard hourGlass(FUi);
    GaugeProgress shown(gChange);
    rewritten = Rewrite(mapping, &shown, result);
  }
  // A false return from Rewrite means it has already told the user and nothing was written, hence
  // no message and no announcement here.
  if (rewritten && !result.Outcome) {
    FUi.ShowError(QString::fromStdString(result.Outcome.Message()));
  }
  // Whatever was written, the views read the range again.
  if (rewritten) FSession->AnnounceImagesChanged(FStartImage, FEndImage);
  accept();
}

bool TfrmColourReplace::Rewrite(const ColourMapping& mapping, Progress* shown,
                                RemapResult& result) {
  // An empty range rewrites nothing and records no edit.
  ChangeLog* log = nullptr;
  if (FStartImage <= FEndImage) {
    const Status begun = FSession->BeginEdit(EditKind::ColourReplace,
                                             ColourReplaceEditText(FStartImage, FEndImage), log);
    if (!begun) {
      FUi.ShowError(QString::fromStdString(begun.Message()));
      return false;
    }
  }
  // The lambda captures these locals by reference and runs off the window's thread, so the code
  // relies on Run returning only when the work has ended; `result` is read straight after it.
  const int type = FSession->LibraryType();
  const int32_t start = FStartImage;
  const int32_t end = FEndImage;
  FileStream& library = FSession->LibraryStream();
  const std::vector<int64_t>& offsets = FSession->Index().Offsets;
  if (!FSession->Run(
          [&](Progress& progress) {
            result = RemapLibrary(library, type, offsets, start, end, mapping, &progress, log);
          },
          shown)) {
    // A run that did not start must count as a failure, or the edit below would be ended as a
    // success.
    result.Outcome = Status(StatusCode::Refused, "Another operation is running.");
  }
  const bool journaled = log != nullptr;
  // The outcome decides how the edit is ended. Only when that worked, and there was a log, is the
  // failure reworded as rolled back; if EndEdit itself fails, its message is shown and the outcome
  // keeps its own text.
  if (const Status ended = FSession->EndEdit(result.Outcome.IsOk()); !ended) {
    FUi.ShowError(QString::fromStdString(ended.Message()));
  } else if (journaled && !result.Outcome) {
    result.Outcome = RolledBackRemapFailure(result.Outcome);
  }
  return true;
}

void ShowColourReplace(const std::shared_ptr<LibrarySession>& session, UiServices& ui,
                       QWidget* parent) {
  TfrmColourReplace dialog(session, ui, parent);
  // The working copy is the picture as shown (inverted background included), passed through the
  // preview file.
  const std::string preview = PreviewFilePath();
  Status copied = SaveBmpFile(preview, session->Picture());
  DecodedBmp working;
  if (copied) copied = LoadBmpFile(preview, working);
  if (!copied) {
    ui.ShowError(QString::fromStdString(copied.Message()));
    return;
  }
  dialog.imgPreviewSource = working.Image;
  // The palette comes from the shown picture itself, so the working copy does not depend on what
  // the file gave back.
  dialog.imgPreviewSource.SetPalette(session->Picture().Palette());
  dialog.exec();
}

std::string PreviewFilePath() {
  // Only an absolute path is taken: "/tmp/c" gives "/tmp/c/vorl-image-viewer/preview.bmp", while
  // an unset, empty or relative value falls back to .cache in the home folder.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const std::string folder =
      (cache != nullptr && cache[0] == '/' ? std::string(cache) : HomeFolder() + "/.cache") +
      "/vorl-image-viewer";
  // A folder that cannot be made shows as the save's own failure, naming the file.
  (void)CreateFolders(folder);
  return folder + "/preview.bmp";
}

}  // namespace vorl
