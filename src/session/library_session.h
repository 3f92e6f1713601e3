#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "journal/edit_text.h"
#include "library/library_index.h"
#include "library/library_walk.h"
#include "platform/bitmap8.h"
#include "platform/file_stream.h"
#include "platform/status.h"
#include "session/session_runner.h"

namespace vorl {

class ChangeLog;
class Journal;
struct JournalEntry;
struct JournalLimits;

// A library being opened beside the open one, which stays open and shown meanwhile: opened and
// walked into an index of its own, it becomes the open library (LibrarySession::Adopt) only when
// both succeeded, so that a File > Open that fails leaves the library that was open as it was.
struct NextLibrary {
  FileStream Stream;
  std::string FileName;
  int Type = 1;
  LibraryIndex Index;
  WalkShortfall Shortfall;  // what the walk found at the file's end, told once at open

  // Opens fileName for reading and writing, held exclusively, with its type read from its header
  // (the file the session holds is refused by its own lock: let that go first).
  [[nodiscard]] Status Open(const std::string& fileName);
  // Walks it into Index: run it through the session's Run, so that the window goes on drawing.
  [[nodiscard]] Status Walk(Progress* progress);
};

// The one open library of the program: its stream (held exclusively), its in-memory index, its undo
// history and the image the main window shows. Every window reads the library through it and
// follows its announcements; the main window steps and edits through it. Long work on the library
// runs through its runner, off the window's thread; while it runs (IsBusy) no window reads the
// library: views show what they drew last.
//
// Shared by the windows that read it (std::shared_ptr), so none outlives what it reads.
class LibrarySession : public QObject {
  Q_OBJECT

 public:
  LibrarySession();
  ~LibrarySession() override;

  // What every view may read.
  bool IsOpen() const { return FLibrary.IsOpen(); }
  // A library is open and holds at least one record.
  bool HasLibrary() const { return FLibrary.IsOpen() && FIndex.LastIndex >= 0; }
  // A library is open and no run writes it: a view may read records now.
  bool Readable() const { return HasLibrary() && !IsBusy(); }
  const FileStream& Library() const { return FLibrary; }
  const LibraryIndex& Index() const { return FIndex; }
  int LibraryType() const { return FLibraryType; }
  const std::string& LibraryFileName() const { return FLibraryFileName; }
  // The shown record's slot in the index; the image number shown is Current() - 1.
  int Current() const { return FCurrent; }
  const Bitmap8& Picture() const { return FPicture; }
  // The shown record's placement on one axis (0 when no record is shown).
  int16_t ShownPlacement(bool axisX) const {
    if (FCurrent < 0 || FCurrent >= FIndex.SlotCount()) return 0;
    return (axisX ? FIndex.PlacementX : FIndex.PlacementY)[static_cast<size_t>(FCurrent)];
  }
  bool InvertBackground() const { return FInvert; }
  bool IsBusy() const { return FRunner.IsBusy(); }

  // The undo history of the open library; null when there is none (no library, or it cannot be
  // kept: HistoryFailure() says why).
  Journal* History() const { return FJournal.get(); }
  const std::string& HistoryFailure() const { return FJournalFailure; }

  // The side of the windows that edit: the main window opens, steps and edits, a dialog rewrites
  // (Colour Replace) or reads it for a build; each says when it did (the announcements).
  FileStream& LibraryStream() { return FLibrary; }
  LibraryIndex& EditableIndex() { return FIndex; }
  int& CurrentSlot() { return FCurrent; }
  Bitmap8& EditablePicture() { return FPicture; }
  // Opens the library at fileName for reading and writing, held exclusively, with its type read
  // from its header; the index starts empty (see Walk). Whatever was open is closed first.
  [[nodiscard]] Status Open(const std::string& fileName);
  // Makes a library opened (and walked) beside the open one the open library: the one that was open
  // is closed first (its history settled and let go), then next's stream, name, type and index are
  // taken over, with nothing shown yet (Current 0).
  void Adopt(NextLibrary&& next);
  // Walks the open library into the index (records kept where they were, new ones added): run it
  // through Run, so that the window goes on drawing.
  [[nodiscard]] Status Walk(Progress* progress);
  // Whether the library's path still leads to the file held (not deleted, nothing else put in
  // its place): commands that open the path again, or the index beside it, ask first.
  bool StillAtItsPath() const { return FLibrary.IsOpen() && FLibrary.IsFileAt(FLibraryFileName); }
  void SetLibrary(const std::string& fileName, int type);
  // Closes the library and forgets its index and history: no view reads a closed stream.
  void Close();
  void SetInvertBackground(bool invert) { FInvert = invert; }

  // The undo history: opened with the library, every change announced (HistoryChanged).
  void OpenHistory(const JournalLimits& limits);
  // Reads the history again (another program may have changed it); nothing while busy.
  void ReloadHistory();
  // Edit > Keep Undo History: off, edits are made without being recorded (log stays null).
  bool KeepsHistory() const { return FKeepHistory; }
  void SetKeepHistory(bool keep) { FKeepHistory = keep; }
  // Starts recording an edit (log: where the edit notes what it replaces; null when history is
  // not kept). Fails, with the text to show the user, when the edit must not run: the history
  // cannot be kept or refuses (an interrupted edit waits to be restored). Ends with EndEdit.
  [[nodiscard]] Status BeginEdit(EditKind kind, const std::string& description, ChangeLog*& log);
  [[nodiscard]] Status EndEdit(bool succeeded);
  [[nodiscard]] Status ForgetHistory();
  // The images whose records the next undo (or redo) touches, by the index as it is now;
  // {-1, -1} when none lies within the records.
  std::pair<int, int> ImagesTouched(const JournalEntry& entry) const;

  // Long work (see SessionRunner); refused while another runs.
  [[nodiscard]] bool Run(const SessionRunner::Work& work, Progress* shown) {
    return FRunner.Run(work, shown);
  }
  void RequestStop() { FRunner.RequestStop(); }
  // See SessionRunner::SafePoint.
  SessionRunner& Runner() { return FRunner; }

  // Announcements (emitted on the window's thread only).
  void AnnounceLibraryChanged() { emit LibraryChanged(); }
  void AnnounceImagesChanged(int first, int last) { emit ImagesChanged(first, last); }
  void AnnounceCurrentChanged() { emit CurrentChanged(FCurrent - 1); }
  void AnnounceHistoryChanged() { emit HistoryChanged(); }

  // Another view asks the main window to show an image (backward: as Prev does); nothing while a
  // run is going on.
  void RequestShow(int number, bool backward);

 signals:
  // The library was opened, reopened, re-walked, replaced or closed: every view starts again.
  void LibraryChanged();
  // Records first..last changed (pixels or placements); the index is current.
  void ImagesChanged(int first, int last);
  // Another image is shown (a step, a jump, a re-show); index is its image number.
  void CurrentChanged(int index);
  // The undo history changed: what Undo and Redo would do next.
  void HistoryChanged();
  // A run started or ended.
  void BusyChanged(bool busy);
  void ShowRequested(int number, bool backward);

 private:
  // Flushes what an unsettled undo or restore left (Journal::Settle) before the library is let go.
  void SettleHistory();

  FileStream FLibrary;
  std::string FLibraryFileName;
  int FLibraryType = 1;
  LibraryIndex FIndex;
  int FCurrent = 0;
  Bitmap8 FPicture;
  bool FInvert = false;
  std::unique_ptr<Journal> FJournal;
  std::string FJournalFailure;
  bool FKeepHistory = true;
  SessionRunner FRunner;
};

}  // namespace vorl
