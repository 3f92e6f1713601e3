#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "builder/library_merge.h"
#include "colour/colour_mapping.h"
#include "colour/library_remap.h"
#include "exchange/export_range.h"
#include "exchange/import_image.h"
#include "library/library_index.h"
#include "library/library_walk.h"
#include "library/placement_edit.h"
#include "model/edit_history.h"
#include "model/model_listener.h"
#include "model/picture_layout.h"
#include "platform/bitmap8.h"
#include "platform/file_stream.h"
#include "platform/picture_file.h"
#include "platform/progress.h"
#include "platform/status.h"

namespace vorl {

// How an opening ended (ViewerModel::FinishOpen).
struct OpenResult {
  // Ok: the library is open and its first image shown. Otherwise the text to show, "Error opening
  // <name>" and the reason on a second line; the library that was open stays open and shown.
  Status Result;
  // What the walk found at the file's end, and what to tell the user of it once (ShortfallText;
  // empty when the file holds what its header says).
  WalkShortfall Shortfall;
  std::string Notice;
};

// How an edit went with the history that records it.
struct EditStatus {
  // Ok when the edit was made. Otherwise nothing was written: the message says why (the history
  // cannot be kept, or an interrupted edit waits to be restored), or is empty when there was
  // nothing to edit (no library open, no record shown).
  Status Begun;
  // What recording it ended with: Ok, or the failure to show (the edit stays made; see
  // Journal::Finish).
  Status Ended;
  bool Made() const { return Begun.IsOk(); }
};

struct PlacementEditResult {
  EditStatus Edit;
  Status Written;     // the write's own outcome; a failure changes neither the index nor the file
  int16_t Value = 0;  // the value written: the number's low 16 bits, in two's complement
};

// Of an import that was not made (Edit.Made() false), Outcome.Result holds the same refusal.
struct ImportResult {
  EditStatus Edit;
  ImportOutcome Outcome;
};

// A picture read and checked (and mapped, when asked) for an image, not yet written: what the
// window previews before it asks (see PrepareImport in exchange/import_image.h).
struct ImportPreparation {
  int Image = -1;
  std::string Path;
  PreparedImport Prepared;
};

// Of a rewrite that was not made (Edit.Made() false), Remap.Outcome holds the same refusal. A
// rewrite recorded in the history that failed was put back whole, and its message says so.
struct ColourReplaceResult {
  EditStatus Edit;
  RemapResult Remap;
};

// Undo, Redo, the restore of an interrupted edit, and Merge, each followed by a walk of the
// changed library.
struct HistoryActionResult {
  // Ok, or why nothing was done (empty: there was nothing to do) or what failed.
  Status Applied;
  // The walk of the library afterwards: Ok, or its failure (the index holds what it found).
  Status Walked;
};

struct MergeActionResult {
  EditStatus Edit;
  MergeResult Merge;
  Status Walked;
};

// What the Edit menu shows.
struct HistorySummary {
  bool Kept = false;                // edits are recorded (Edit > Keep Undo History)
  bool Open = false;                // the open library's history could be opened
  std::string Failure;              // why not, when it could not
  std::optional<HistoryStep> Undo;  // none when there is nothing to name
  std::optional<HistoryStep> Redo;
  bool Clearable = false;  // Clear Undo History has something to drop
};

// Export Range's report of each image it loads into the picture, on the thread it runs on.
struct ExportRangeStep {
  int Image = 0;
  int Width = 0;
  int Height = 0;
};

// The viewing model: the open library (its stream, held exclusively, its type, its index and its
// undo history) and what is shown of it (the shown image, its picture, the enabled states of Prev
// and Next, the image scroll bar's position, and the options Skip Empty Slots, Invert Background,
// zoom, Auto Centre and Apply Placements). It alone holds the rules of stepping through a library,
// of where the picture stands in its box, and of every edit, which it makes as a transaction
// recorded in the history (when history is kept) and announces (ModelListener). Its state is
// read through const accessors only; nothing else changes it.
//
// Threads: one thread at a time uses the model. An operation that takes a Progress (the walk,
// Colour Replace, Merge, Undo, Redo, Restore, Export Range) may run on a worker thread while the
// thread that started it does not touch the model at all (no accessor either) until it has ended;
// its announcements reach the listeners on that worker thread, so a listener that lives on
// another thread passes them on (the desktop's adaptor queues them to the window's thread).
//
// Slots and images: image k lives in slot k + 1 of the index; Current() is the shown slot, so the
// image shown is Current() - 1 and the scroll bar stands at Position().
class ViewerModel {
 public:
  // opener: opens the history of each library opened; without one no history is kept and edits
  // are made unrecorded (the browser edition).
  explicit ViewerModel(HistoryOpener opener = {});
  ~ViewerModel();  // settles the history and lets go of the library
  ViewerModel(const ViewerModel&) = delete;
  ViewerModel& operator=(const ViewerModel&) = delete;

  void AddListener(ModelListener* listener);
  void RemoveListener(ModelListener* listener);

  // ---- What every view may read ----
  bool IsOpen() const { return FLibrary.IsOpen(); }
  // A library is open and holds at least one record.
  bool HasLibrary() const { return FLibrary.IsOpen() && FIndex.LastIndex >= 0; }
  const FileStream& Library() const { return FLibrary; }  // for reading only (ReadAt)
  const LibraryIndex& Index() const { return FIndex; }
  int LibraryType() const { return FType; }
  const std::string& LibraryFileName() const { return FFileName; }
  int LastIndex() const { return FIndex.LastIndex; }
  int Current() const { return FCurrent; }
  int Position() const { return FPosition; }
  // The scroll bar's range is 0 to ScrollMaximum().
  int ScrollMaximum() const { return FIndex.LastIndex > 0 ? FIndex.LastIndex : 0; }
  const Bitmap8& Picture() const { return FPicture; }
  // The shown slot's size as the index holds it (what "Dimensions :" says), 0 when none.
  int ShownWidth() const;
  int ShownHeight() const;
  // The step that showed it found an empty slot (" <empty slot>").
  bool EmptyShown() const { return FEmptyShown; }
  bool PrevEnabled() const { return FPrevEnabled; }
  bool NextEnabled() const { return FNextEnabled; }
  // The shown record's placement on one axis (0 when no record is shown).
  int16_t ShownPlacement(PlacementAxis axis) const;
  // The shown slot holds a record: an edit (placement, import) has something to go into.
  bool ShownHoldsRecord() const { return FLibrary.IsOpen() && FIndex.HoldsRecord(FCurrent); }
  // Whether the library's path still leads to the file held (not deleted, nothing else put in
  // its place).
  bool StillAtItsPath() const { return FLibrary.IsOpen() && FLibrary.IsFileAt(FFileName); }

  bool SkipEmpty() const { return FSkipEmpty; }
  bool Invert() const { return FInvert; }
  float Zoom() const { return FZoom; }
  bool AutoCentre() const { return FAutoCentre; }
  bool ApplyPlacements() const { return FApplyPlacements; }

  // Where the shown picture stands in a box of the given outer size whose viewport (the part that
  // shows what it scrolls over) is of the given size; see PictureLayout.
  PictureLayout Layout(int boxWidth, int boxHeight, int viewportWidth, int viewportHeight) const;

  // ---- Opening ----
  // Opens the library at path (its type read from byte 0) beside the open one, which stays open
  // and shown until the new one has been walked and holds an image (FinishOpen). Only the open
  // library itself is let go first (its own lock would refuse it; announced): when it then fails
  // to open, no library is open. shownName names the file in messages (the page's mount path is
  // not the name the user knows); empty: path. Fails with the text to show ("Error opening
  // <name>" and the reason), nothing else changed.
  [[nodiscard]] Status Open(const std::string& path, const std::string& shownName = {});
  // The walk of the library being opened, run to its end (the desktop: on the runner's thread,
  // with progress).
  [[nodiscard]] Status WalkOpening(Progress* progress);
  // The same walk fed in steps by a caller whose reads answer later (the page): see LibraryWalk.
  // Null when nothing is being opened.
  LibraryWalk* OpeningWalk();
  // Ends the opening: a library that was walked and holds an image replaces the open one (which is
  // let go, its history settled); the first image is shown through the Next step, with Prev
  // disabled, the scroll bar at 0 and the library's history opened. Otherwise the open library
  // stays as it was.
  OpenResult FinishOpen();
  // Closes the library: nothing open, nothing shown (an opening under way is dropped too).
  void Close();
  // Whether the library's path still leads to the file held; when it does not (deleted, or
  // another file put in its place), the library is closed and the result says so. Commands that
  // open the path again, or the index beside it, ask first (Colour Replace, Build, Merge).
  [[nodiscard]] Status CheckStillAtItsPath();

  // ---- Stepping ----
  // Next and Prev as the user clicks them: nothing while their button is disabled. Empty slots
  // are passed over in a loop when Skip Empty Slots is on, any number of them.
  void Next();
  void Prev();
  // Shows image number (or, on an empty slot with Skip Empty Slots on, the next one that is not);
  // nothing when the number is not an image of the library.
  void Jump(int32_t number);
  // The image scroll bar moved to position (brought into 0..ScrollMaximum()); nothing when it
  // stands there already. Moved back onto an empty slot that skipping passes over, it shows the
  // nearest earlier image, as Prev does.
  void SetPosition(int32_t position);
  // The scroll bar's own steps: a page (kPageStep images) back or forward, its first and its last
  // position (the keys Page Up, Page Down, Home and End).
  static constexpr int kPageStep = 10;
  void StepPage(int direction) { SetPosition(int32_t(int64_t{FPosition} + direction * kPageStep)); }
  void First() { SetPosition(0); }
  void Last() { SetPosition(ScrollMaximum()); }
  // Another view asks to show an image: as Jump does, or (backward) as Prev does from the image
  // after it, so that empty slots are skipped going back.
  void ShowImage(int number, bool backward);
  // Shows the shown image again, read anew from the file, as the Next step shows it.
  void ReloadShown();
  void SetSkipEmpty(bool skip);
  // Shows the shown image again with palette index 0 as 255 (or not).
  void SetInvert(bool invert);

  // ---- Viewing ----
  // The zoom factor; a factor that is 0 (as a missing setting reads), negative or not a number
  // is taken as 1.
  void SetZoom(float factor);
  // Auto Centre and Apply Placements exclude each other: ticking one unticks the other.
  void SetAutoCentre(bool on);
  void SetApplyPlacements(bool on);

  // ---- Editing (each recorded in the history when it is kept, and announced) ----
  // Writes the low 16 bits of number as the shown record's placement on one axis.
  PlacementEditResult EditPlacement(PlacementAxis axis, int32_t number);
  // Imports the picture at path into the shown record (ImportBitmap).
  ImportResult Import(const std::string& path);
  // Reads and checks the picture at path for the shown record, mapped onto the palette when
  // options say so; writes nothing.
  ImportPreparation PrepareImport(const std::string& path, ImportOptions options);
  // Writes a prepared import into the image it was prepared for.
  ImportResult WriteImport(const ImportPreparation& preparation);
  // Rewrites the pixels of images range.Start..End through mapping (an empty range rewrites
  // nothing and records no edit), then shows the shown image again from the file.
  ColourReplaceResult ColourReplace(const ColourMapping& mapping, ImageRange range,
                                    Progress* progress);
  // The checks Merge makes of the chosen file before the user is asked to confirm.
  MergeResult CheckMerge(const std::string& otherPath) const;
  // Appends the library at otherPath; a library that was merged is walked again.
  MergeActionResult Merge(const std::string& otherPath, Progress* progress);
  // Takes back (puts back) the edit the history names next, walks the library again and shows
  // the shown image anew. A refusal (the files are not as that edit left them) writes nothing.
  HistoryActionResult Undo(Progress* progress);
  HistoryActionResult Redo(Progress* progress);

  // ---- The history ----
  HistorySummary History() const;
  // What a crash interrupted when the library was last edited ("The edit ... was interrupted"),
  // found when it was opened; empty when nothing was.
  std::string Interrupted() const;
  // Puts the library back as it was before the interrupted edit and walks it again.
  HistoryActionResult Restore(Progress* progress);
  // Forgets the interrupted edit, leaving the library as it is.
  [[nodiscard]] Status Discard();
  // Drops every edit of the history; the library stays as it is.
  [[nodiscard]] Status ForgetHistory();
  // Reads the history again (another program may have changed it).
  void ReloadHistory();
  // Off: edits are made without being recorded (and are never refused for the history's sake).
  // Without a history opener it stays off.
  void SetKeepHistory(bool keep);
  bool KeepsHistory() const { return FKeepHistory; }

  // ---- Reading for other views ----
  // Export Range from the open library (each image loaded into the shown picture, with Invert
  // Background; see exchange/export_range.h), step told each image it loaded; afterwards the last
  // image exported is shown as stepping to it shows it.
  ExportRangeOutcome ExportRange(int32_t first, int32_t last, int32_t offset,
                                 const std::string& folder, PictureFormat format,
                                 Progress* progress,
                                 const std::function<void(const ExportRangeStep&)>& step = nullptr);

 private:
  struct Opening;
  class Batch;
  friend class Batch;

  // The steps as the program performs them (whatever their buttons' state).
  void PerformNext();
  void PerformPrev();
  bool LoadAndTestEmpty(bool (*isEmpty)(int width, int height));
  void FinishStep(bool empty);
  // Moves the scroll bar; a change runs its change handling (PositionChanged).
  void ScrollTo(int position);
  void PositionChanged(int position);
  // After the index changed its length: the scroll bar's range follows, moving it when it stood
  // beyond its end.
  void FollowScrollRange();
  // Walks the library again (the records before stay where they were) and shows the shown image
  // anew (or the last one, when fewer are left).
  Status Rewalk(Progress* progress);
  void CloseLibrary();
  void SettleHistory();
  Status BeginEdit(EditKind kind, const std::string& description, ChangeLog*& log);
  Status EndEdit(bool succeeded);
  std::pair<int, int> ImagesTouched(const std::vector<FileStretch>& stretches) const;
  HistoryActionResult ApplyHistory(bool redo, Progress* progress);

  // Announcements, gathered while an operation runs and told when the outermost one ends.
  void MarkLibrary() { FMarkedLibrary = true; }
  void MarkImages(int first, int last);
  void MarkShown() { FMarkedShown = true; }
  void MarkHistory() { FMarkedHistory = true; }
  void MarkOptions() { FMarkedOptions = true; }

  FileStream FLibrary;
  std::string FFileName;
  std::string FShownName;
  int FType = 1;
  LibraryIndex FIndex;
  std::unique_ptr<EditHistory> FHistory;
  std::string FHistoryFailure;
  HistoryOpener FOpener;
  bool FKeepHistory = false;
  std::unique_ptr<Opening> FOpening;

  int FCurrent = 0;
  int FPosition = 0;
  Bitmap8 FPicture;
  bool FEmptyShown = false;
  bool FPrevEnabled = false;
  bool FNextEnabled = false;

  bool FSkipEmpty = true;
  bool FInvert = false;
  float FZoom = 1.0f;
  bool FAutoCentre = false;
  bool FApplyPlacements = false;

  std::vector<ModelListener*> FListeners;
  int FBatchDepth = 0;
  bool FMarkedLibrary = false;
  bool FMarkedShown = false;
  bool FMarkedHistory = false;
  bool FMarkedOptions = false;
  int FMarkedFirst = -1;
  int FMarkedLast = -1;
};

}  // namespace vorl
