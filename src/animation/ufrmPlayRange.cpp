#include "animation/ufrmPlayRange.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "library/palette.h"
#include "platform/integer_text.h"
#include "session/library_session.h"
#include "ui/readable.h"
#include "ui/ui_services.h"
#include "ui/window_placement.h"

namespace vorl {

// Draws the shown frame at its place on the canvas, scaled by the zoom without smoothing, over the
// colour that palette index 0 shows as (so the frames' own background and the canvas are one).
class PlayCanvas : public QWidget {
 public:
  explicit PlayCanvas(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

  const Bitmap8* Picture = nullptr;
  QRect Target;
  QColor Background;
  const QList<QRgb>* Colours = nullptr;
  std::function<void()> OnPainted;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.fillRect(event->rect(), Background);
    if (Picture != nullptr && !Picture->Empty()) {
      QImage image(Picture->Bits(), Picture->Width(), Picture->Height(), Picture->Stride(),
                   QImage::Format_Indexed8);
      image.setColorTable(*Colours);
      painter.drawImage(Target, image);
    }
    painter.end();
    if (OnPainted) OnPainted();
  }
};

namespace {

int Scaled(int value, float zoom) { return static_cast<int>(RoundHalfEven(value * double(zoom))); }

}  // namespace

TfrmPlayRange::TfrmPlayRange(std::shared_ptr<LibrarySession> session, const Request& request,
                             QWidget* parent)
    : QWidget(parent, Qt::Window), FSession(std::move(session)), FRequest(request) {
  setObjectName("frmPlayRange");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString("Play Range - Images %1 to %2").arg(request.First).arg(request.Last));
  for (const Rgb& colour : BuiltInPalette())
    FColours << qRgb(colour.red, colour.green, colour.blue);
  FTimeline.Reset(0, request.FramesPerSecond);
  FTimer.setTimerType(Qt::PreciseTimer);
  FTimer.setSingleShot(true);
  connect(&FTimer, &QTimer::timeout, this, &TfrmPlayRange::Tick);
  FClock.start();
  BuildControls();
  connect(FSession.get(), &LibrarySession::LibraryChanged, this,
          &TfrmPlayRange::SessionLibraryChanged);
  connect(FSession.get(), &LibrarySession::ImagesChanged, this,
          &TfrmPlayRange::SessionImagesChanged);
}

void TfrmPlayRange::SessionLibraryChanged() {
  if (!FSession->HasLibrary() || FRequest.Last > FSession->Index().LastIndex || !LoadFrames()) {
    close();
  }
}

void TfrmPlayRange::SessionImagesChanged(int first, int last) {
  // Only a change that touches the range: both ends of it count.
  if (first <= FRequest.Last && last >= FRequest.First) SessionLibraryChanged();
}

void TfrmPlayRange::PlaceBy(const QWidget& owner, int menuBottom) {
  const QScreen* screen = owner.screen();
  if (screen == nullptr) return;
  const QSize frame = owner.frameGeometry().size() - owner.size();
  move(PlaceOver(owner.frameGeometry(), size() + frame,
                 owner.mapToGlobal(QPoint(0, menuBottom)).y(), screen->availableGeometry()));
}

TfrmPlayRange::~TfrmPlayRange() = default;

void TfrmPlayRange::BuildControls() {
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::black);
  colours.setColor(QPalette::WindowText, Qt::white);
  setPalette(colours);
  QFont tahoma("Tahoma");
  tahoma.setPointSize(8);
  setFont(tahoma);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(8);
  sbCanvas = new QScrollArea(this);
  sbCanvas->setObjectName("sbCanvas");
  sbCanvas->setAlignment(Qt::AlignCenter);
  sbCanvas->setFrameShape(QFrame::NoFrame);
  sbCanvas->setFocusPolicy(Qt::NoFocus);  // it would take the arrows for scrolling
  sbCanvas->setPalette(colours);
  sbCanvas->viewport()->setAutoFillBackground(true);
  imgFrame = new PlayCanvas(nullptr);
  imgFrame->setObjectName("imgFrame");
  imgFrame->Background = QColor::fromRgb(FColours[FRequest.Invert ? 255 : 0]);
  imgFrame->Colours = &FColours;
  imgFrame->OnPainted = [this] { CanvasPainted(); };
  sbCanvas->setWidget(imgFrame);
  column->addWidget(sbCanvas, 1);

  // The frame's number on a line of its own under the canvas, the controls under it: so the window
  // fits a screen of 640 pixels at its smallest (1,280 at scale 2).
  lblFrame = new QLabel(this);
  lblFrame->setObjectName("lblFrame");
  // As wide as its longest text from the start, so that a new frame never re-lays the window out.
  lblFrame->setMinimumWidth(
      lblFrame->fontMetrics().horizontalAdvance("Frame 65535 of 65535 : Image 65535") + 4);
  column->addWidget(lblFrame);

  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  auto button = [this, row](const char* name, const QString& text, const QString& tip) {
    auto* control = new QPushButton(text, this);
    control->setObjectName(name);
    control->setToolTip(tip);
    control->setFocusPolicy(Qt::NoFocus);  // Space and the arrows stay the window's keys
    row->addWidget(control);
    return control;
  };
  btnPrev = button("btnPrev", "<", "Step back (Left)");
  btnPlay = button("btnPlay", "Play", "Play or pause (Space)");
  btnNext = button("btnNext", ">", "Step forward (Right)");
  // Narrower than the style's usual button where the window is narrow, never narrower than the
  // longest text the button shows.
  for (const auto& [control, widest] :
       {std::pair{btnPrev, QString("<")}, std::pair{btnPlay, QString("Pause")},
        std::pair{btnNext, QString(">")}}) {
    const QString text = control->text();
    control->setText(widest);
    control->setMinimumWidth(TextWidthNeeded(*control, control->font()) + 8);
    control->setText(text);
  }
  cbLoop = new QCheckBox("Loop", this);
  cbLoop->setObjectName("cbLoop");
  cbLoop->setChecked(true);
  cbLoop->setFocusPolicy(Qt::NoFocus);
  row->addWidget(cbLoop);
  // Off, every frame stands at the canvas's origin, as vorl-wil anim --no-placements plays them.
  cbPlacements = new QCheckBox("Placements", this);
  cbPlacements->setObjectName("cbPlacements");
  cbPlacements->setChecked(true);
  cbPlacements->setFocusPolicy(Qt::NoFocus);
  row->addWidget(cbPlacements);
  lblFps = new QLabel("Frames per second :", this);
  row->addWidget(lblFps);
  edtFps = new QSpinBox(this);
  edtFps->setObjectName("edtFps");
  edtFps->setRange(kMinFramesPerSecond, kMaxFramesPerSecond);
  edtFps->setValue(FTimeline.FramesPerSecond());
  // Taken only by a click (its own text field too), so the window keeps Space and the arrows.
  edtFps->setFocusPolicy(Qt::ClickFocus);
  for (QWidget* inner : edtFps->findChildren<QWidget*>()) inner->setFocusPolicy(Qt::ClickFocus);
  lblFps->setBuddy(edtFps);
  UseStandardColours(edtFps);  // its arrows stand out from its white field
  row->addWidget(edtFps);
  row->addStretch(1);
  column->addLayout(row);

  connect(btnPlay, &QPushButton::clicked, this, &TfrmPlayRange::btnPlayClick);
  connect(btnPrev, &QPushButton::clicked, this, &TfrmPlayRange::btnPrevClick);
  connect(btnNext, &QPushButton::clicked, this, &TfrmPlayRange::btnNextClick);
  connect(cbLoop, &QCheckBox::clicked, this, &TfrmPlayRange::cbLoopClick);
  connect(cbPlacements, &QCheckBox::clicked, this, &TfrmPlayRange::cbPlacementsClick);
  connect(edtFps, &QSpinBox::valueChanged, this, &TfrmPlayRange::edtFpsChange);
  // Once a rate is typed, the keys belong to the player again.
  connect(edtFps, &QSpinBox::editingFinished, this, [this] { setFocus(); });
  setFocusPolicy(Qt::StrongFocus);
}

Status TfrmPlayRange::LoadFrames() {
  const bool playing = FTimeline.Playing();
  const int frame = FTimeline.Frame();
  FTimer.stop();
  FTimeline.Pause();
  const LibraryIndex& index = FSession->Index();
  AnimationLayout layout =
      LayOutAnimation(index, FRequest.First, FRequest.Last, cbPlacements->isChecked());
  AnimationPictures pictures;
  Status status = LoadAnimationFrames(FSession->Library(), FSession->LibraryType(), index, layout,
                                      FRequest.Invert, pictures);
  if (status && layout.Frames.empty()) {
    status = Status(StatusCode::Refused, "Images " + std::to_string(FRequest.First) + " to " +
                                             std::to_string(FRequest.Last) +
                                             " are all empty slots; there is nothing to play.");
  }
  ++FLoads;
  FLayout = std::move(layout);
  FPictures = std::move(pictures);
  if (!status) {
    FLayout = {};
    FPictures = {};
  }
  FTimeline.Reset(static_cast<int>(FLayout.Frames.size()), edtFps->value());
  FTimeline.SetLoop(cbLoop->isChecked());
  FTimeline.ShowFrame(frame);
  SizeCanvas();
  ShowFrame();
  if (playing && status) {
    FTimeline.Play(FClock.nsecsElapsed());
    ScheduleNext();
  }
  UpdateControls();
  return status;
}

void TfrmPlayRange::SizeCanvas() {
  const float zoom = FRequest.Zoom;
  imgFrame->resize(std::max(1, Scaled(FLayout.CanvasWidth, zoom)),
                   std::max(1, Scaled(FLayout.CanvasHeight, zoom)));
  // The window opens large enough for the canvas and the controls, within the screen.
  QSize wanted = imgFrame->size() + QSize(16 + 4, 0);
  wanted.setHeight(wanted.height() + 16 + 2 * 8 + lblFrame->sizeHint().height() +
                   btnPlay->sizeHint().height() + 4);
  wanted = wanted.expandedTo(QSize(420, 200));
  if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
    wanted = wanted.boundedTo(screen->availableSize() * 9 / 10);
  }
  resize(wanted);
}

int TfrmPlayRange::ShownImage() const {
  if (FLayout.Frames.empty()) return -1;
  return FLayout.Frames[static_cast<size_t>(FTimeline.Frame())].Image;
}

QWidget* TfrmPlayRange::Canvas() const { return imgFrame; }

void TfrmPlayRange::ShowFrame() {
  if (FLayout.Frames.empty()) {
    imgFrame->Picture = nullptr;
    lblFrame->setText("No frame");
  } else {
    const auto shown = static_cast<size_t>(FTimeline.Frame());
    const AnimationFrame& frame = FLayout.Frames[shown];
    const float zoom = FRequest.Zoom;
    imgFrame->Picture = &FPictures.Frames[shown];
    imgFrame->Target = QRect(Scaled(frame.X, zoom), Scaled(frame.Y, zoom),
                             Scaled(frame.Width, zoom), Scaled(frame.Height, zoom));
    lblFrame->setText(QString("Frame %1 of %2 : Image %3")
                          .arg(FTimeline.Frame() + 1)
                          .arg(FLayout.Frames.size())
                          .arg(frame.Image));
  }
  imgFrame->update();
}

void TfrmPlayRange::UpdateControls() {
  btnPlay->setText(FTimeline.Playing() ? "Pause" : "Play");
  const bool frames = FTimeline.FrameCount() > 0;
  for (QWidget* control : {static_cast<QWidget*>(btnPlay), static_cast<QWidget*>(btnPrev),
                           static_cast<QWidget*>(btnNext)}) {
    control->setEnabled(frames);
  }
}

void TfrmPlayRange::Tick() {
  if (FTimeline.Advance(FClock.nsecsElapsed())) ShowFrame();
  if (FTimeline.Playing()) {
    ScheduleNext();
  } else {
    UpdateControls();  // a range that does not loop has ended
  }
}

void TfrmPlayRange::ScheduleNext() {
  // A single shot to the next due time, rounded up to the timer's whole milliseconds: never early,
  // and the grid keeps the average exact.
  const int64_t wait = FTimeline.NextDue() - FClock.nsecsElapsed();
  const int64_t milliseconds = wait <= 0 ? 0 : (wait + 999'999) / 1'000'000;
  FTimer.start(static_cast<int>(milliseconds));
}

void TfrmPlayRange::CanvasPainted() {
  if (!FTimeline.Playing()) return;
  emit FramePainted(FTimeline.Step(), FTimeline.DueTime(FTimeline.Step()), FClock.nsecsElapsed());
}

void TfrmPlayRange::btnPlayClick() {
  if (FTimeline.Playing()) {
    FTimeline.Pause();
    FTimer.stop();
  } else {
    const int before = FTimeline.Frame();
    FTimeline.Play(FClock.nsecsElapsed());
    if (FTimeline.Frame() != before) ShowFrame();  // an ended range starts again
    ScheduleNext();
  }
  UpdateControls();
}

void TfrmPlayRange::btnPrevClick() {
  FTimer.stop();
  FTimeline.Step(-1);
  ShowFrame();
  UpdateControls();
}

void TfrmPlayRange::btnNextClick() {
  FTimer.stop();
  FTimeline.Step(1);
  ShowFrame();
  UpdateControls();
}

void TfrmPlayRange::cbLoopClick() { FTimeline.SetLoop(cbLoop->isChecked()); }

void TfrmPlayRange::cbPlacementsClick() {
  // The canvas is laid out again for the frames as they now stand; playback goes on.
  if (!LoadFrames()) close();
}

void TfrmPlayRange::edtFpsChange(int framesPerSecond) {
  FTimeline.SetFramesPerSecond(framesPerSecond, FClock.nsecsElapsed());
  if (FTimeline.Playing()) Tick();  // the next frame may be due already at the new rate
}

void TfrmPlayRange::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
      btnPlayClick();
      break;
    case Qt::Key_Left:
      btnPrevClick();
      break;
    case Qt::Key_Right:
      btnNextClick();
      break;
    case Qt::Key_L:
      cbLoop->click();
      break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      edtFps->stepUp();
      break;
    case Qt::Key_Minus:
      edtFps->stepDown();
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

namespace {

// A range of a few hundred large frames fits; one that would take more memory than this is
// refused instead of making the program swap.
constexpr int64_t kBytesPerMegabyte = int64_t{1024} * 1024;
constexpr int64_t kMaxPlayedPixelBytes = 512 * kBytesPerMegabyte;
constexpr int kDefaultFramesAfterShown = 9;

// Asks for one whole number with a proposed value; false when cancelled or not a number.
bool AskNumber(UiServices& ui, const QString& prompt, int proposed, int32_t& value) {
  QString text = QString::number(proposed);
  return ui.InputQuery("Play Range", prompt, text) && ParseInteger(text.toStdString(), value);
}

}  // namespace

void ShowPlayRange(const std::shared_ptr<LibrarySession>& session, UiServices& ui, QWidget& owner,
                   int menuBottom, float zoom, QPointer<QWidget>& playing) {
  if (!session->HasLibrary()) return;
  const int shown = std::max(session->Current() - 1, 0);
  TfrmPlayRange::Request request;
  if (!AskNumber(ui, "First image", shown, request.First) ||
      !AskNumber(ui, "Last image",
                 std::min(request.First + kDefaultFramesAfterShown,
                          std::max(session->Index().LastIndex, request.First)),
                 request.Last) ||
      !AskNumber(ui, "Frames per second (1-60)", kDefaultFramesPerSecond,
                 request.FramesPerSecond)) {
    return;
  }
  if (request.First < 0 || request.Last > session->Index().LastIndex ||
      request.Last < request.First) {
    ui.ShowInformation(QString("Please give a first and a last image from 0 to %1, the first "
                               "not after the last.")
                           .arg(session->Index().LastIndex));
    return;
  }
  if (request.FramesPerSecond < kMinFramesPerSecond ||
      request.FramesPerSecond > kMaxFramesPerSecond) {
    ui.ShowInformation("Frames per second must be from 1 to 60.");
    return;
  }
  const AnimationLayout layout =
      LayOutAnimation(session->Index(), request.First, request.Last, true);
  if (layout.Frames.empty()) {
    ui.ShowInformation(QString("Images %1 to %2 are all empty slots; there is nothing to play.")
                           .arg(request.First)
                           .arg(request.Last));
    return;
  }
  if (layout.PixelBytes() > kMaxPlayedPixelBytes) {
    ui.ShowInformation(QString("Images %1 to %2 hold %3 MB of pixels, more than can be played "
                               "at once. Please play a shorter range.")
                           .arg(request.First)
                           .arg(request.Last)
                           .arg(layout.PixelBytes() / kBytesPerMegabyte));
    return;
  }
  request.Zoom = zoom;
  request.Invert = session->InvertBackground();

  // One player at a time: a new range replaces the one playing.
  if (playing != nullptr) playing->close();
  auto* player = new TfrmPlayRange(session, request, &owner);
  Status status;
  {
    CursorGuard hourGlass(ui);
    status = player->LoadFrames();
  }
  if (!status) {
    delete player;
    ui.ShowError(QString::fromStdString(status.Message()));
    return;
  }
  playing = player;
  player->PlaceBy(owner, menuBottom);
  player->show();
  player->activateWindow();
  player->setFocus();
  player->btnPlayClick();
}

}  // namespace vorl
