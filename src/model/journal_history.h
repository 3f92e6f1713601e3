#pragma once

#include <functional>
#include <string>

#include "journal/journal.h"
#include "model/edit_history.h"

namespace vorl {

// The undo journal behind the model's history seam (desktop and vorl-wil; the browser edition
// has no journal).
class JournalHistory : public EditHistory {
 public:
  // The journal itself, for what only it offers (tests set its boot).
  vorl::Journal& Underlying() { return FJournal; }

  Status Begin(FileStream& library, EditKind kind, const std::string& description) override;
  ChangeLog* Log() override { return FJournal.Log(); }
  bool Recording() const override { return FJournal.Recording(); }
  Status Finish(FileStream& library) override { return FJournal.Finish(library); }
  Status Abandon(FileStream& library) override { return FJournal.Abandon(library); }
  std::optional<HistoryEdit> Next(bool redo) const override;
  std::optional<HistoryStep> Step(bool redo) const override;
  bool HasEdits() const override { return !FJournal.Entries().empty(); }
  Status Apply(FileStream& library, bool redo, Progress* progress) override;
  std::string Interrupted() const override;
  Status RollBack(FileStream& library, Progress* progress) override {
    return FJournal.RollBack(library, progress);
  }
  Status Discard() override { return FJournal.Discard(); }
  Status Forget(FileStream& library) override { return FJournal.Forget(library); }
  Status Settle(FileStream& library) override { return FJournal.Settle(library); }
  Status Reload() override { return FJournal.Reload(); }

 private:
  vorl::Journal FJournal;
};

// Opens the journal of each library the model opens, with the limits limits() gives at that
// moment (the user's settings; the defaults when it is empty), under stateHome (empty:
// $XDG_STATE_HOME or ~/.local/state).
HistoryOpener JournalHistoryOpener(std::function<JournalLimits()> limits = {},
                                   std::string stateHome = {});

}  // namespace vorl
