#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QRgb>
#include <QTimer>
#include <QWidget>

#include "animation/animation_frames.h"
#include "animation/playback_timeline.h"
#include "library/library_index.h"
#include "platform/file_stream.h"
#include "platform/status.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;

namespace vorl {

class PlayCanvas;

// The Play Range window: plays a range of images as an animation, every frame at its placement
// offset from one common origin on a canvas that holds them all, at the main window's zoom and
// with its Invert Background. The frames are read once, through the main window's library stream
// and index, when the window opens (and again when the main window says they changed); playing,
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

  TfrmPlayRange(const FileStream& library, const LibraryIndex& index, const Request& request,
                QWidget* parent = nullptr);
  ~TfrmPlayRange() override;

  // Lays out and reads the range's frames (again); playback goes on from the same frame number.
  // Fails when a frame cannot be read or the range holds no frame any more.
  Status LoadFrames(int libraryType);

  // Commands, as the controls and keys run them.
  void btnPlayClick();  // Space
  void btnPrevClick();  // Left
  void btnNextClick();  // Right
  void cbLoopClick();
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

  const FileStream& FLibrary;
  const LibraryIndex& FIndex;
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
  QSpinBox* edtFps = nullptr;
  QLabel* lblFps = nullptr;
  QLabel* lblFrame = nullptr;
};

}  // namespace vorl
