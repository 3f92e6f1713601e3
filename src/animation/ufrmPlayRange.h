#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QRgb>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "animation/animation_frames.h"
#include "animation/playback_timeline.h"
#include "platform/status.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;

namespace vorl {

class LibrarySession;
class PlayCanvas;
class UiServices;

// The Play Range window: plays a range of images as an animation, every frame at its placement
// offset from one common origin on a canvas that holds them all (or, with Placements off, each
// frame at the canvas's origin), at the main window's zoom and with its Invert Background. The
// frames are read once, through the library session, when the window opens, and again when the
// session announces that images of the range changed (it closes when they are gone); playing,
// stepping and looping then draw from memory.
class TfrmPlayRange : public QWidget {
  Q_OBJECT

 public:
  struct Request {
    int First = 0;
    int Last = 0;
    int FramesPerSecond = kDefaultFramesPerSecond;
    float Zoom = 1.0f;
    bool Invert = false;
  };

  TfrmPlayRange(std::shared_ptr<LibrarySession> session, const Request& request,
                QWidget* parent = nullptr);
  ~TfrmPlayRange() override;

  // Lays out and reads the range's frames (again); playback goes on from the same frame number.
  // Fails when a frame cannot be read or the range holds no frame any more.
  Status LoadFrames();
  // Opens by the owner window: centred on it, below its menu bar, within the screen.
  void PlaceBy(const QWidget& owner, int menuBottom);

  // Commands, as the controls and keys run them.
  void btnPlayClick();  // Space
  void btnPrevClick();  // Left
  void btnNextClick();  // Right
  void cbLoopClick();
  void cbPlacementsClick();
  void edtFpsChange(int framesPerSecond);

  // State, for the main window and for tests.
  const Request& Requested() const { return FRequest; }
  const AnimationLayout& Layout() const { return FLayout; }
  const PlaybackTimeline& Timeline() const { return FTimeline; }
  // The image of the shown frame, or -1 when there is none.
  int ShownImage() const;
  QWidget* Canvas() const;
  // How many times frames were read from the library since the window opened.
  int Loads() const { return FLoads; }

 signals:
  // The canvas drew the frame of a step of playback that was due at dueNs and drawn at paintedNs
  // (nanoseconds of the window's steady clock); for measuring how steady playback is.
  void FramePainted(qint64 step, qint64 dueNs, qint64 paintedNs);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  void Tick();
  void ScheduleNext();
  void ShowFrame();
  void UpdateControls();
  void SizeCanvas();
  void CanvasPainted();
  // The session's announcements: the frames are read again, or the window closes when the range
  // is no longer in the library or cannot be read.
  void SessionLibraryChanged();
  void SessionImagesChanged(int first, int last);

  std::shared_ptr<LibrarySession> FSession;
  Request FRequest;
  AnimationLayout FLayout;
  AnimationPictures FPictures;
  QList<QRgb> FColours;
  PlaybackTimeline FTimeline;
  QTimer FTimer;
  QElapsedTimer FClock;
  int FLoads = 0;

  QScrollArea* sbCanvas = nullptr;
  PlayCanvas* imgFrame = nullptr;
  QPushButton* btnPrev = nullptr;
  QPushButton* btnPlay = nullptr;
  QPushButton* btnNext = nullptr;
  QCheckBox* cbLoop = nullptr;
  QCheckBox* cbPlacements = nullptr;
  QSpinBox* edtFps = nullptr;
  QLabel* lblFps = nullptr;
  QLabel* lblFrame = nullptr;
};

// Image > Play Range: asks for the first and last image (proposing the shown one and the nine after
// it) and the frame rate, checks them (a refusal says why), reads the frames and shows the window
// by owner (below its menu bar, menuBottom), playing, at zoom and with the session's Invert
// Background. One window plays at a time: the one in playing closes when a new one opens, and
// playing then holds the new one. Nothing opens when a question is cancelled or refused.
void ShowPlayRange(const std::shared_ptr<LibrarySession>& session, UiServices& ui, QWidget& owner,
                   int menuBottom, float zoom, QPointer<QWidget>& playing);

}  // namespace vorl
