// Image > Play Range: asks for the range and the frame rate and opens the Play Range window, which
// reads its frames through the session and follows it from then on.
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>

#include "animation/ufrmPlayRange.h"
#include "platform/integer_text.h"
#include "ui/ui_services.h"
#include "viewer/ufrmImageViewer.h"

namespace vorl {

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

void TfrmImageViewer::mnuPlayRangeClick() {
  if (!FSession->HasLibrary()) return;
  const int shown = std::max(FSession->CurrentSlot() - 1, 0);
  TfrmPlayRange::Request request;
  if (!AskNumber(FUi, "First image", shown, request.First) ||
      !AskNumber(FUi, "Last image",
                 std::min(request.First + kDefaultFramesAfterShown,
                          std::max(FSession->Index().LastIndex, request.First)),
                 request.Last) ||
      !AskNumber(FUi, "Frames per second (1-60)", kDefaultFramesPerSecond,
                 request.FramesPerSecond)) {
    return;
  }
  if (request.First < 0 || request.Last > FSession->Index().LastIndex ||
      request.Last < request.First) {
    FUi.ShowInformation(QString("Please give a first and a last image from 0 to %1, the first "
                                "not after the last.")
                            .arg(FSession->Index().LastIndex));
    return;
  }
  if (request.FramesPerSecond < kMinFramesPerSecond ||
      request.FramesPerSecond > kMaxFramesPerSecond) {
    FUi.ShowInformation("Frames per second must be from 1 to 60.");
    return;
  }
  const AnimationLayout layout =
      LayOutAnimation(FSession->Index(), request.First, request.Last, true);
  if (layout.Frames.empty()) {
    FUi.ShowInformation(QString("Images %1 to %2 are all empty slots; there is nothing to play.")
                            .arg(request.First)
                            .arg(request.Last));
    return;
  }
  if (layout.PixelBytes() > kMaxPlayedPixelBytes) {
    FUi.ShowInformation(QString("Images %1 to %2 hold %3 MB of pixels, more than can be played "
                                "at once. Please play a shorter range.")
                            .arg(request.First)
                            .arg(request.Last)
                            .arg(layout.PixelBytes() / kBytesPerMegabyte));
    return;
  }
  request.Zoom = FZoom;
  request.Invert = cbInvertBackground->isChecked();

  // One player at a time: a new range replaces the one playing.
  if (FPlayRange != nullptr) FPlayRange->close();
  auto* player = new TfrmPlayRange(FSession, request, this);
  Status status;
  {
    CursorGuard hourGlass(FUi);
    status = player->LoadFrames();
  }
  if (!status) {
    delete player;
    FUi.ShowError(QString::fromStdString(status.Message()));
    return;
  }
  FPlayRange = player;
  player->PlaceBy(*this, menuBar()->geometry().bottom() + 1);
  player->show();
  player->activateWindow();
  player->setFocus();
  player->btnPlayClick();
}

}  // namespace vorl
