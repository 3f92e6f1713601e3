#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "journal/edit_text.h"
#include "platform/change_log.h"
#include "platform/file_stream.h"
#include "platform/progress.h"
#include "platform/status.h"

namespace vorl {

// A stretch of the library file: where it starts and how many bytes it holds.
struct FileStretch {
  int64_t Offset = 0;
  int64_t Length = 0;
};

// The edit Undo (or Redo) would apply next, as the model needs to know it.
struct HistoryEdit {
  EditKind Kind = EditKind::Placement;
  std::string Description;  // "Placement X of image 12"
  // The stretches of the library file it puts back (not of its index file).
  std::vector<FileStretch> LibraryStretches;
};

// What the Edit menu offers in one direction: the edit Undo (Redo) would apply, or the one that
// stops it (Possible false, Blocked saying why: "in use by another program", ...).
struct HistoryStep {
  std::string Description;
  bool Possible = false;
  std::string Blocked;
};

// The undo history of the open library, as the viewing model uses it: a seam, so that a build
// without the undo journal (the browser edition, which keeps its edits in the page until they are
// saved) runs the same model without one. The desktop's is the journal (JournalHistory). Every
// call that writes reaches the library only through the stream it is given, which the model holds
// open for writing.
class EditHistory {
 public:
  virtual ~EditHistory() = default;

  // Recording one edit: Begin, the edit's writes noted in Log(), then Finish or Abandon.
  [[nodiscard]] virtual Status Begin(FileStream& library, EditKind kind,
                                     const std::string& description) = 0;
  virtual ChangeLog* Log() = 0;
  virtual bool Recording() const = 0;
  [[nodiscard]] virtual Status Finish(FileStream& library) = 0;
  [[nodiscard]] virtual Status Abandon(FileStream& library) = 0;

  // What Undo (redo false) or Redo would apply next; none when nothing can be.
  virtual std::optional<HistoryEdit> Next(bool redo) const = 0;
  // What the Edit menu shows in that direction; none when there is nothing either way.
  virtual std::optional<HistoryStep> Step(bool redo) const = 0;
  // Whether it holds any edit (Clear Undo History has something to drop).
  virtual bool HasEdits() const = 0;
  // Takes back the next edit (redo: puts it back in). Refused (StatusCode::Refused, nothing
  // written) when the files are not as that edit left them.
  [[nodiscard]] virtual Status Apply(FileStream& library, bool redo, Progress* progress) = 0;

  // An edit that a crash interrupted: what to tell the user of it ("The edit ... was
  // interrupted"); empty when there is none. RollBack puts the library back as it was before it,
  // Discard forgets it and leaves the library as it is.
  virtual std::string Interrupted() const = 0;
  [[nodiscard]] virtual Status RollBack(FileStream& library, Progress* progress) = 0;
  [[nodiscard]] virtual Status Discard() = 0;

  // Drops every edit of the history.
  [[nodiscard]] virtual Status Forget(FileStream& library) = 0;
  // Flushes what an undo or restore left on its way to the disk, before the library is let go.
  [[nodiscard]] virtual Status Settle(FileStream& library) = 0;
  // Reads it again (another program may have changed it); changes nothing.
  [[nodiscard]] virtual Status Reload() = 0;
};

// Opens the history of a library the model has just opened (held for writing). Returns null when
// it cannot be kept, with the reason in failure: viewing goes on, and an edit that is to be
// recorded is refused.
using HistoryOpener =
    std::function<std::unique_ptr<EditHistory>(const FileStream& library, Status& failure)>;

}  // namespace vorl
