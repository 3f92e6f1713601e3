#include "model/journal_history.h"

#include <memory>
#include <utility>

namespace vorl {

namespace {

// Why an edit cannot be undone or redone now, for its menu item.
std::string BlockedText(const JournalEntry& entry) {
  switch (entry.Condition) {
    case EntryCondition::InUse:
      return "in use by another program";
    case EntryCondition::Damaged:
      return "its undo record is damaged";
    case EntryCondition::OlderVersion:
      return "recorded by an older version";
    case EntryCondition::Sound:
      break;
  }
  return "cannot be applied";
}

}  // namespace

Status JournalHistory::Begin(FileStream& library, EditKind kind, const std::string& description) {
  return FJournal.Begin(library, kind, description);
}

std::optional<HistoryEdit> JournalHistory::Next(bool redo) const {
  const JournalEntry* next = redo ? FJournal.NextRedo() : FJournal.NextUndo();
  if (next == nullptr) return std::nullopt;
  HistoryEdit edit;
  edit.Kind = next->Kind;
  edit.Description = next->Description;
  // The bytes an undo puts back and a redo writes again lie at the same places.
  for (const JournalPiece& piece : next->Before) {
    if (piece.File == 0 && piece.Length > 0)
      edit.LibraryStretches.push_back({piece.Offset, piece.Length});
  }
  return edit;
}

std::optional<HistoryStep> JournalHistory::Step(bool redo) const {
  if (const JournalEntry* next = redo ? FJournal.NextRedo() : FJournal.NextUndo()) {
    return HistoryStep{next->Description, true, {}};
  }
  // An edit that cannot be taken back or put back now (in use by another program, damaged, of an
  // older version) is named with what stops it.
  if (const JournalEntry* blocking = FJournal.Blocking(redo)) {
    return HistoryStep{blocking->Description, false, BlockedText(*blocking)};
  }
  return std::nullopt;
}

Status JournalHistory::Apply(FileStream& library, bool redo, Progress* progress) {
  return redo ? FJournal.Redo(library, progress) : FJournal.Undo(library, progress);
}

std::string JournalHistory::Interrupted() const {
  const JournalEntry* waiting = FJournal.Interrupted();
  return waiting != nullptr ? vorl::Journal::InterruptedText(*waiting) : std::string();
}

HistoryOpener JournalHistoryOpener(std::function<JournalLimits()> limits, std::string stateHome) {
  return [limits = std::move(limits), stateHome = std::move(stateHome)](
             const FileStream& library, Status& failure) -> std::unique_ptr<EditHistory> {
    auto history = std::make_unique<JournalHistory>();
    failure = history->Underlying().Open(library, limits ? limits() : JournalLimits{}, stateHome);
    if (!failure) return nullptr;
    return history;
  };
}

}  // namespace vorl
