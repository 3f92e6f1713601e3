#include "viewer/ufrmContactSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "library/palette.h"
#include "platform/integer_text.h"
#include "session/library_session.h"
#include "sheet/sheet_render.h"
#include "ui/gauge.h"
#include "ui/gauge_progress.h"
#include "ui/readable.h"
#include "ui/ui_services.h"
#include "ui/window_placement.h"

namespace vorl {

namespace {

// The palette as the painter's colour table; inverted, index 0 shows as index 255 does.
const QVector<QRgb>& SheetColourTable(bool invert) {
  static const auto make = [](bool inverted) {
    QVector<QRgb> table;
    for (const Rgb& colour : BuiltInPalette())
      table.push_back(qRgb(colour.red, colour.green, colour.blue));
    if (inverted) table[0] = table[255];
    return table;
  };
  static const QVector<QRgb> normal = make(false);
  static const QVector<QRgb> inverted = make(true);
  return invert ? inverted : normal;
}

QColor PaletteColour(uint8_t index) { return QColor::fromRgb(SheetColourTable(false)[index]); }

constexpr int kGap = 6;
constexpr int kZooms[] = {1, 2, 4, 8};

}  // namespace

// The painted grid; everything it does is the form's.
class ContactSheetGrid : public QWidget {
 public:
  explicit ContactSheetGrid(TfrmContactSheet& form, QWidget* parent)
      : QWidget(parent), FForm(form) {
    setObjectName("pbSheet");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    FForm.GridPaint(painter, event->rect());
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) FForm.GridClick(event->position().toPoint());
  }
  void wheelEvent(QWheelEvent* event) override {
    FForm.GridWheel(event->angleDelta().y() / 120);
    event->accept();
  }
  void resizeEvent(QResizeEvent* event) override {
    FForm.RelayoutKeepingFramed(event->oldSize().height());
  }

 private:
  TfrmContactSheet& FForm;
};

TfrmContactSheet::TfrmContactSheet(std::shared_ptr<LibrarySession> session, UiServices& ui,
                                   QWidget* owner)
    : QWidget(owner, Qt::Window), FSession(std::move(session)), FUi(ui) {
  setObjectName("frmContactSheet");
  setWindowTitle("Contact Sheet");
  FLayout.Cell = kDefaultCell;
  FLayout.Gap = kGap;
  BuildControls();

  const LibrarySession* announcing = FSession.get();
  connect(announcing, &LibrarySession::LibraryChanged, this,
          &TfrmContactSheet::LibraryChangedHandler);
  connect(announcing, &LibrarySession::ImagesChanged, this,
          &TfrmContactSheet::ImagesChangedHandler);
  connect(announcing, &LibrarySession::CurrentChanged, this,
          &TfrmContactSheet::CurrentChangedHandler);
  // Save Sheet waits while a run works on the library. Cells that came into view meanwhile (the
  // window grown or scrolled) could not be read and stand empty: they are drawn when it ends.
  connect(announcing, &LibrarySession::BusyChanged, this, [this](bool busy) {
    btnSaveSheet->setEnabled(!busy);
    cbTransparent->setEnabled(!busy);
    if (!busy) pbSheet->update();
  });

  if (owner != nullptr) PlaceBesideOwner(*owner);
  LibraryChangedHandler();
}

void TfrmContactSheet::PlaceBesideOwner(QWidget& owner) {
  // Placed at the size it will have: never below its smallest, which would push it past the place
  // found for it (off the screen's edge).
  resize(QSize(640, std::max(480, owner.height())).expandedTo(minimumSizeHint()));
  const QScreen* screen = owner.screen();
  if (screen == nullptr) return;
  // The frame (caption and borders) around the sheet is taken to be as wide as the owner's.
  const QSize frame = owner.frameGeometry().size() - owner.size();
  // The owner's right column (zoom, options, credits) stays uncovered where the sheet cannot
  // stand beside it.
  constexpr int kOwnerRightColumn = 212;
  const BesidePlacement placed =
      PlaceBeside(owner.frameGeometry(), size() + frame, minimumSizeHint() + frame,
                  screen->availableGeometry(), kOwnerRightColumn);
  if (placed.Main != owner.frameGeometry()) owner.move(placed.Main.topLeft());
  resize(placed.Other.size() - frame);
  move(placed.Other.topLeft());
}

void TfrmContactSheet::BuildControls() {
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::black);
  colours.setColor(QPalette::WindowText, Qt::white);
  setPalette(colours);
  setFont(DesignFont("Tahoma", 11));

  // One row of controls that fits a screen of 640 pixels at its smallest (1,280 at scale 2); the
  // images the sheet holds are told in the caption.
  auto* bar = new QHBoxLayout;
  lblCellSize = new QLabel(this);
  lblCellSize->setObjectName("lblCellSize");
  tbCellSize = new QSlider(Qt::Horizontal, this);
  tbCellSize->setObjectName("tbCellSize");
  tbCellSize->setRange(kMinCell, kMaxCell);
  tbCellSize->setSingleStep(8);
  tbCellSize->setPageStep(32);
  tbCellSize->setValue(kDefaultCell);
  tbCellSize->setMinimumWidth(96);
  tbCellSize->setFocusPolicy(Qt::TabFocus);
  auto* lblZoom = new QLabel("Zoom :", this);
  lblZoom->setObjectName("lblZoom");
  cmbZoom = new QComboBox(this);
  cmbZoom->setObjectName("cmbZoom");
  for (int zoom : kZooms) cmbZoom->addItem(QString("%1%").arg(zoom * 100));
  cmbZoom->setFocusPolicy(Qt::TabFocus);
  bar->addWidget(lblCellSize);
  bar->addWidget(tbCellSize, 2);
  bar->addSpacing(12);
  bar->addWidget(lblZoom);
  bar->addWidget(cmbZoom);
  bar->addSpacing(12);
  // The gauge's room is kept while it is hidden: showing it never makes the row wider than the
  // window, which would grow the window (and push it off the screen) at every Save Sheet.
  gSaveSheet = new Gauge(Qt::Horizontal, this);
  gSaveSheet->setObjectName("gSaveSheet");
  gSaveSheet->SetColours(Qt::blue, Qt::black);
  QSizePolicy kept(QSizePolicy::Expanding, QSizePolicy::Preferred);
  kept.setRetainSizeWhenHidden(true);
  gSaveSheet->setSizePolicy(kept);
  gSaveSheet->setMinimumWidth(48);
  gSaveSheet->setMaximumWidth(160);
  gSaveSheet->hide();
  bar->addWidget(gSaveSheet, 1);
  bar->addSpacing(6);
  btnSaveSheet = new QPushButton("Save Sheet...", this);
  btnSaveSheet->setObjectName("btnSaveSheet");
  btnSaveSheet->setFocusPolicy(Qt::TabFocus);
  cbTransparent = new QCheckBox("Transparent", this);
  cbTransparent->setObjectName("cbTransparent");
  cbTransparent->setToolTip("Save colours with palette index 0 transparent, for game engines");
  cbTransparent->setFocusPolicy(Qt::TabFocus);
  bar->addWidget(cbTransparent);
  bar->addWidget(btnSaveSheet);

  auto* sheet = new QHBoxLayout;
  sheet->setSpacing(0);
  pbSheet = new ContactSheetGrid(*this, this);
  sbRows = new QScrollBar(Qt::Vertical, this);
  sbRows->setObjectName("sbRows");
  sheet->addWidget(pbSheet, 1);
  sheet->addWidget(sbRows);

  auto* all = new QVBoxLayout(this);
  all->setContentsMargins(6, 6, 6, 6);
  all->addLayout(bar);
  all->addLayout(sheet, 1);

  const QFontMetrics metrics(font());
  FLayout.LabelHeight = metrics.height() + 2;
  lblCellSize->setText(QString("Cell Size : %1").arg(kDefaultCell));
  lblCellSize->setMinimumWidth(metrics.horizontalAdvance("Cell Size : 256") + 4);

  connect(tbCellSize, &QSlider::valueChanged, this, &TfrmContactSheet::tbCellSizeChange);
  connect(cmbZoom, &QComboBox::currentIndexChanged, this, &TfrmContactSheet::cmbZoomChange);
  connect(sbRows, &QScrollBar::valueChanged, this, &TfrmContactSheet::sbRowsChange);
  connect(btnSaveSheet, &QPushButton::clicked, this, &TfrmContactSheet::btnSaveSheetClick);
  FitButton(cbTransparent, metrics.horizontalAdvance("Transparent") + 40);
  UseStandardScrollBarColours(this);  // arrows that show on the window's black surface
  pbSheet->setFocus();
}

void TfrmContactSheet::LibraryChangedHandler() {
  const bool open = FSession->HasLibrary();
  FCount = open ? FSession->Index().LastIndex + 1 : 0;
  FCache.Clear();
  FHighlighted = open ? FSession->Current() - 1 : -1;
  setWindowTitle(open ? QString("Contact Sheet - Images 0 to %1").arg(FCount - 1)
                      : QString("Contact Sheet - No library is open"));
  sbRows->setValue(0);
  Relayout(0);
  if (FHighlighted >= 0 && FHighlighted < FCount) KeepInView(FHighlighted);
  pbSheet->update();
}

void TfrmContactSheet::ImagesChangedHandler(int first, int last) {
  FCache.Forget(first, last);
  pbSheet->update();
}

void TfrmContactSheet::CurrentChangedHandler(int index) {
  FHighlighted = index;
  if (index >= 0 && index < FCount) KeepInView(index);
  // Invert Background shows itself by a re-show of the image; the sheet follows it here too.
  pbSheet->update();
}

void TfrmContactSheet::tbCellSizeChange(int size) {
  const int cell = std::clamp(size, kMinCell, kMaxCell);
  if (cell == FLayout.Cell) return;
  FCache.Clear();  // every picture is fitted to the cell
  lblCellSize->setText(QString("Cell Size : %1").arg(cell));
  RelayoutKeepingFramed(pbSheet->height(), cell);
}

void TfrmContactSheet::RelayoutKeepingFramed(int viewHeight, int cell) {
  // The framed image stays in view when it was (in a view viewHeight high, as it stood); otherwise
  // the image at the top stays at the top.
  const auto [first, last] = VisibleImages(viewHeight);
  const bool framedInView = FHighlighted >= 0 && FHighlighted >= first && FHighlighted <= last;
  const int anchor = TopImage();
  if (cell > 0) FLayout.Cell = cell;
  Relayout(anchor);
  if (framedInView) KeepInView(FHighlighted);
  pbSheet->update();
}

void TfrmContactSheet::cmbZoomChange(int item) {
  FZoom = kZooms[std::clamp(item, 0, static_cast<int>(std::size(kZooms)) - 1)];
  FCache.Clear();
  pbSheet->update();
}

void TfrmContactSheet::sbRowsChange(int) { pbSheet->update(); }

void TfrmContactSheet::btnSaveSheetClick() {
  // Nothing while another run works on the library (the sheet then shows what it drew last).
  if (FCount == 0 || !FSession->Readable()) return;
  // The images in view, unless the user asks for others.
  const auto [shownFirst, shownLast] = VisibleImages();
  QString firstText = QString::number(std::max(shownFirst, 0));
  QString lastText = QString::number(std::max(shownLast, shownFirst));
  int32_t first = 0;
  int32_t last = 0;
  if (!FUi.InputQuery("Save Sheet", "First image", firstText) ||
      !FUi.InputQuery("Save Sheet", "Last image", lastText)) {
    return;
  }
  if (!ParseInteger(firstText.toStdString(), first) ||
      !ParseInteger(lastText.toStdString(), last) || first < 0 || last >= FCount || last < first) {
    FUi.ShowInformation(QString("Please give a first and a last image from 0 to %1, the first "
                                "not after the last.")
                            .arg(FCount - 1));
    return;
  }
  const bool transparent = cbTransparent->isChecked();
  FileDialogOptions options;
  options.Title = "Save Sheet";
  options.Filter = transparent ? "PNG, transparent (*.png)" : "PNG (*.png)";
  options.DefaultSuffix = "png";
  options.FileName = QString("sheet-%1-%2.png").arg(first).arg(last);
  const QString path = FUi.SaveFileName(options);
  if (path.isEmpty()) return;
  // The library may have been closed or changed while the dialogs were open.
  if (!FSession->Readable() || last > FSession->Index().LastIndex) return;
  SheetLayout layout = FLayout;
  layout.Columns = std::min(layout.Columns, last - first + 1);
  // Transparent: index 0 shows nothing, so Invert Background has nothing to show it as.
  const SheetFiles files{
      path.toStdString(), transparent ? PngPixels::Rgba : PngPixels::Indexed, {}};
  const bool invert = !transparent && FSession->InvertBackground();
  Status written;
  bool ran = false;
  {
    // A large sheet takes a while: it is written off the window's thread through the session's
    // runner (no other run touches the library meanwhile), with the gauge following its rows.
    CursorGuard hourGlass(FUi);
    gSaveSheet->SetProgress(0);
    gSaveSheet->show();
    GaugeProgress shown(gSaveSheet);
    const LibrarySession& session = *FSession;
    ran = FSession->Run(
        [&](Progress& progress) {
          written = WriteSheet(session.Library(), session.LibraryType(), session.Index(), first,
                               last, layout, invert, files, &progress);
        },
        &shown);
    gSaveSheet->hide();
  }
  if (ran && !written) {
    QString message = QString::fromStdString(written.Message());
    // What to change, in what this window offers: the sheet has as many cells in a row as the
    // window shows, at the Cell Size chosen.
    switch (SheetSideTooLarge(layout, int64_t{last} - first + 1)) {
      case SheetSide::Width:
        message +=
            " Choose a smaller Cell Size or make the window narrower: the sheet has as "
            "many cells in a row as the window shows.";
        break;
      case SheetSide::Height:
        message +=
            " Save a shorter range, or choose a smaller Cell Size or make the window "
            "wider: the sheet has as many cells in a row as the window shows.";
        break;
      case SheetSide::None:
        break;
    }
    FUi.ShowError(message);
  }
}

void TfrmContactSheet::Relayout(int anchor) {
  const int width = std::max(pbSheet->width(), 1);
  FLayout.Columns =
      static_cast<int>(std::max<int64_t>(1, (width - FLayout.Gap) / FLayout.PitchX()));
  const int64_t total = FLayout.Height(FCount);
  const int64_t maximum = std::max<int64_t>(0, total - pbSheet->height());
  // At its smallest the sheet still shows one whole row of cells with their numbers.
  pbSheet->setMinimumHeight(static_cast<int>(FLayout.PitchY()) + FLayout.Gap);
  const QSignalBlocker quiet(sbRows);
  sbRows->setRange(0, static_cast<int>(std::min<int64_t>(maximum, INT_MAX)));
  sbRows->setSingleStep(static_cast<int>(FLayout.PitchY() / 2));
  sbRows->setPageStep(std::max(1, pbSheet->height()));
  if (anchor >= 0 && anchor < FCount) {
    sbRows->setValue(static_cast<int>(FLayout.CellBox(anchor).Y - FLayout.Gap));
  }
  pbSheet->update();
}

int TfrmContactSheet::TopImage() const {
  if (FCount == 0) return 0;
  const int64_t row = std::max<int64_t>(0, (sbRows->value() - FLayout.Gap) / FLayout.PitchY());
  return static_cast<int>(std::min<int64_t>(row * FLayout.Columns, FCount - 1));
}

std::pair<int, int> TfrmContactSheet::VisibleImages() const {
  return VisibleImages(pbSheet->height());
}

std::pair<int, int> TfrmContactSheet::VisibleImages(int viewHeight) const {
  if (FCount == 0 || viewHeight <= 0) return {0, -1};
  const int64_t top = sbRows->value();
  const int64_t firstRow = std::max<int64_t>(0, (top - FLayout.Gap) / FLayout.PitchY());
  const int64_t lastRow = (top + viewHeight - 1 - FLayout.Gap) / FLayout.PitchY();
  const int64_t first = firstRow * FLayout.Columns;
  const int64_t last = std::min<int64_t>((lastRow + 1) * FLayout.Columns, FCount) - 1;
  return {static_cast<int>(std::min<int64_t>(first, FCount - 1)), static_cast<int>(last)};
}

QRect TfrmContactSheet::CellRect(int image) const {
  const SheetRect box = FLayout.CellBox(image);
  return QRect(static_cast<int>(box.X), static_cast<int>(box.Y - sbRows->value()), FLayout.Cell,
               FLayout.Cell);
}

void TfrmContactSheet::KeepInView(int image) {
  const SheetRect box = FLayout.CellBox(image);
  const int64_t top = box.Y - FLayout.Gap;
  const int64_t bottom = box.Y + FLayout.Cell + FLayout.LabelHeight + FLayout.Gap;
  const int64_t view = pbSheet->height();
  if (top < sbRows->value()) {
    sbRows->setValue(static_cast<int>(top));
  } else if (bottom > sbRows->value() + view) {
    // A cell taller than the view shows its top.
    sbRows->setValue(static_cast<int>(std::min<int64_t>(top, bottom - view)));
  }
}

const CellPicture* TfrmContactSheet::PictureOf(int image) {
  if (const CellPicture* cached = FCache.Find(image)) return cached;
  // While a run works on the library, only what was decoded before can be shown.
  if (!FSession->Readable()) return nullptr;
  CellPicture picture;
  if (!DecodeCellPicture(FSession->Library(), FSession->LibraryType(), FSession->Index(), image + 1,
                         FLayout.Cell, FZoom, picture)) {
    return nullptr;
  }
  return &FCache.Put(image, std::move(picture));
}

void TfrmContactSheet::GridPaint(QPainter& painter, const QRect& area) {
  const bool invert = FSession->InvertBackground();
  const SheetColours colours = SheetColoursFor(invert);
  painter.fillRect(area, PaletteColour(colours.Background));
  if (FCount == 0) return;
  const QVector<QRgb>& table = SheetColourTable(invert);
  const int64_t top = sbRows->value();
  const int64_t firstRow =
      std::max<int64_t>(0, (top + area.top() - FLayout.Gap) / FLayout.PitchY());
  const int64_t lastRow = (top + area.bottom() - FLayout.Gap) / FLayout.PitchY();
  const QColor text = PaletteColour(colours.Text);
  const QColor outline = PaletteColour(colours.Outline);
  for (int64_t row = firstRow; row <= lastRow; ++row) {
    for (int column = 0; column < FLayout.Columns; ++column) {
      const int64_t position = row * FLayout.Columns + column;
      if (position >= FCount) return;
      const int image = static_cast<int>(position);
      const QRect cell = CellRect(image);
      if (const CellPicture* picture = PictureOf(image); picture != nullptr) {
        if (picture->EmptySlot) {
          painter.setPen(outline);
          painter.setBrush(Qt::NoBrush);
          painter.drawRect(cell.adjusted(0, 0, -1, -1));
        } else {
          QImage pixels(picture->Pixels.data(), picture->Fit.Width, picture->Fit.Height,
                        picture->Stride, QImage::Format_Indexed8);
          pixels.setColorTable(table);
          const SheetRect at = FLayout.PictureRect(position, picture->Fit);
          painter.drawImage(QPoint(static_cast<int>(at.X), static_cast<int>(at.Y - top)), pixels);
        }
      }
      const QRect label(cell.left(), cell.bottom() + 1, FLayout.Cell, FLayout.LabelHeight);
      painter.setPen(text);
      painter.drawText(label, Qt::AlignCenter, QString::number(image));
      if (image == FHighlighted) {
        painter.setPen(QPen(PaletteColour(249), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(cell.adjusted(-2, -2, 2, 2 + FLayout.LabelHeight));
      }
    }
  }
}

void TfrmContactSheet::GridClick(const QPoint& at) {
  const int64_t position = FLayout.PositionAt(at.x(), at.y() + int64_t{sbRows->value()}, FCount);
  if (position >= 0) MoveTo(static_cast<int>(position), false);
}

void TfrmContactSheet::GridWheel(int steps) {
  sbRows->setValue(sbRows->value() - steps * static_cast<int>(FLayout.PitchY()));
}

void TfrmContactSheet::MoveBy(int delta) {
  if (FCount == 0) return;
  const int from = std::clamp(FHighlighted, 0, FCount - 1);
  const int target = static_cast<int>(std::clamp<int64_t>(int64_t{from} + delta, 0, FCount - 1));
  if (target != from || FHighlighted != from) MoveTo(target, delta < 0);
}

void TfrmContactSheet::MoveTo(int image, bool backward) {
  // The main window shows it as a Jump does (backward: as Prev does, so that skipping empty slots
  // goes the way the user moves); its announcement moves the highlight.
  FSession->RequestShow(image, backward);
}

void TfrmContactSheet::keyPressEvent(QKeyEvent* event) {
  const int columns = FLayout.Columns;
  const int page =
      columns * static_cast<int>(std::max<int64_t>(1, pbSheet->height() / FLayout.PitchY()));
  switch (event->key()) {
    case Qt::Key_Left:
      MoveBy(-1);
      break;
    case Qt::Key_Right:
      MoveBy(1);
      break;
    case Qt::Key_Up:
      MoveBy(-columns);
      break;
    case Qt::Key_Down:
      MoveBy(columns);
      break;
    case Qt::Key_PageUp:
      MoveBy(-page);
      break;
    case Qt::Key_PageDown:
      MoveBy(page);
      break;
    case Qt::Key_Home:
      if (FCount > 0) MoveTo(0, false);
      break;
    case Qt::Key_End:
      if (FCount > 0) MoveTo(FCount - 1, false);
      break;
    case Qt::Key_Escape:
      close();
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

}  // namespace vorl
