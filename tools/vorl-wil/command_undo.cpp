/*
 * Undoes or redoes the latest edit of a library, lists its edit history, or drops that history.
 * Undo and redo share TakeBackOrPutBack, which opens library and journal together, deals with an
 * interrupted edit first, and ends through Settled so that the changes are on disk before success
 * is returned. The history listing opens only the journal, by the library's path, and changes
 * nothing in it.
 */
#include <unistd.h>

#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "cli.h"
#include "exchange_commands.h"
#include "journal/edit_text.h"
#include "journal_commands.h"
#include "library/library_file.h"
#include "terminal_progress.h"

namespace vorl::cli {

namespace {

// Opens the library for reading and writing and its journal; reports and returns false when
// either cannot be opened.
bool OpenForUndo(const std::string& path, FileStream& library, Journal& journal,
                 std::ostream& err) {
  // Needed for the call only; the journal works on the stream without being told the type.
  int libraryType = 1;
  if (Status opened = OpenLibraryStream(path, FileMode::ReadWrite, library, libraryType); !opened) {
    err << opened.Message() << '\n';
    return false;
  }
  // The library comes first because the journal is opened on its stream, which stays held while
  // the journal is in use.
  if (Status opened = journal.Open(library, ReadJournalLimits(kProgramSettingsKey)); !opened) {
    err << opened.Message() << '\n';
    return false;
  }
  return true;
}

// The command ends with the library on disk: an undo or restore that did not wait for it is
// settled (Journal::Settle), so that a restart of the machine finds nothing to restore.
int Settled(Journal& journal, FileStream& library, std::ostream& err) {
  // The library is closed even when Settle fails. A close failure replaces the status only if
  // Settle succeeded, so the first failure is the one reported.
  Status status = journal.Settle(library);
  if (Status closed = library.Close(); status && !closed) status = closed;
  if (!status) {
    err << status.Message() << '\n';
    return kExitFailure;
  }
  return kExitOk;
}

// The common body of undo and redo. When an interrupted edit is waiting, the run only rolls that
// back and ends with success; the undo or redo asked for is not carried out, and the user has to
// give the command again.
int TakeBackOrPutBack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                      bool redo) {
  const Command* self = exchange::FindCommand(redo ? RunRedo : RunUndo);
  if (args.size() != 1) {
    return UsageError(err, std::string(redo ? "redo" : "undo") + " takes LIBRARY", self);
  }
  FileStream library;
  Journal journal;
  if (!OpenForUndo(args[0], library, journal, err)) return kExitFailure;
  const bool onTerminal = ::isatty(STDERR_FILENO) == 1;
  if (const JournalEntry* waiting = journal.Interrupted(); waiting != nullptr) {
    // An edit, undo or redo cut short comes first: it is rolled back to where it started.
    const std::string text = Journal::InterruptedText(*waiting);
    Status restored;
    {
      TerminalProgress terminal(err, "Restoring");
      restored = journal.RollBack(library, onTerminal ? &terminal : nullptr);
    }
    if (!restored) {
      err << restored.Message() << '\n';
      return kExitFailure;
    }
    out << text << "; the library was restored as it was before it.\n";
    return Settled(journal, library, err);
  }
  const JournalEntry* next = redo ? journal.NextRedo() : journal.NextUndo();
  // Copied out before the journal changes, so that the closing line does not read through next
  // afterwards. With nothing to undo or redo it stays empty, and the status of the call below
  // decides what is reported.
  const std::string description = next != nullptr ? next->Description : std::string();
  Status done;
  {
    TerminalProgress terminal(err, redo ? "Redoing" : "Undoing");
    Progress* shown = onTerminal ? &terminal : nullptr;
    done = redo ? journal.Redo(library, shown) : journal.Undo(library, shown);
  }
  if (!done) {
    err << done.Message() << '\n';
    return kExitFailure;
  }
  out << (redo ? "redid " : "undid ") << description << '\n';
  return Settled(journal, library, err);
}

// Condition goes before State: an entry that is damaged, in use or of an older version is shown as
// such, whatever its state says. Only a sound entry reaches the second switch, and "?" is left for
// a value that matches no case.
const char* StateText(const JournalEntry& entry) {
  switch (entry.Condition) {
    case EntryCondition::InUse:
      return "in use";
    case EntryCondition::Damaged:
      return "damaged";
    case EntryCondition::OlderVersion:
      return "older version";
    case EntryCondition::Sound:
      break;
  }
  switch (entry.State) {
    case EntryState::Done:
      return "done";
    case EntryState::Undone:
      return "undone";
    case EntryState::Recording:
      return "interrupted";
    case EntryState::Undoing:
      return "undo interrupted";
    case EntryState::Redoing:
      return "redo interrupted";
    case EntryState::RolledBack:
      return "restored";
  }
  return "?";
}

// A field of a history line: tabs, line breaks and backslashes escaped (\t, \n, \\), other
// control characters as \xHH, so that each edit stays one line of four fields.
std::string FieldText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters. As unsigned values they do not, so UTF-8 text is copied unchanged.
    const auto u = static_cast<unsigned char>(c);
    // The backslash is escaped too, so that a backslash and a t in the text cannot be mistaken for
    // an escaped tab.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (u < 0x20 || u == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      // High half first, then the low one: 0x1B gives 1 and 11, written as \x1b.
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Drops the library's whole history: the library is held for writing meanwhile.
int Forget(const std::string& path, std::ostream& out, std::ostream& err) {
  FileStream library;
  Journal journal;
  if (!OpenForUndo(path, library, journal, err)) return kExitFailure;
  if (Status forgotten = journal.Forget(library); !forgotten) {
    err << forgotten.Message() << '\n';
    return kExitFailure;
  }
  out << "forgot the undo history of " << path << '\n';
  return kExitOk;
}

}  // namespace

int RunUndo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return TakeBackOrPutBack(args, out, err, false);
}

int RunRedo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return TakeBackOrPutBack(args, out, err, true);
}

int RunHistory(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const Command* self = exchange::FindCommand(RunHistory);
  // The flag is recognised only after the library path; in any other position it ends in the usage
  // error or is taken as the path.
  if (args.size() == 2 && args[1] == "--forget") return Forget(args[0], out, err);
  if (args.size() != 1) return UsageError(err, "history takes LIBRARY [--forget]", self);
  Journal journal;
  if (Status opened = journal.Open(args[0], ReadJournalLimits(kProgramSettingsKey)); !opened) {
    err << opened.Message() << '\n';
    return kExitFailure;
  }
  if (journal.Entries().empty()) {
    out << "no edits to undo or redo\n";
    return kExitOk;
  }
  // Both point at the journal's own entries and are compared by address in the loop, so the
  // journal must not change until the listing is done.
  const JournalEntry* nextUndo = journal.NextUndo();
  const JournalEntry* nextRedo = journal.NextRedo();
  // Runs backwards, so the entry at the end of the journal's list is printed first.
  for (auto it = journal.Entries().rbegin(); it != journal.Entries().rend(); ++it) {
    // Stays empty when the entry has no positive time or it cannot be converted; the tab is still
    // written, so the fields keep their places. The format needs 19 characters and a terminating
    // null, well within 32.
    char when[32] = "";
    const std::time_t time = static_cast<std::time_t>(it->Time);
    std::tm local{};
    if (it->Time > 0 && ::localtime_r(&time, &local) != nullptr) {
      std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    }
    // Rounds up to whole kilobytes: 1 byte and 1024 bytes both give 1, 1025 bytes give 2, and 0
    // stays 0.
    const int64_t kilobytes = (it->Size + 1023) / 1024;
    out << when << '\t' << StateText(*it) << '\t' << GroupedNumber(kilobytes) << " KB\t"
        << FieldText(it->Description);
    // The problem and the next undo or redo marks come after the four fixed fields, so a reader
    // that splits on tabs finds those four in place.
    if (!it->Sound()) out << "\t(" << FieldText(it->Problem) << ")";
    if (&*it == nextUndo) out << "\t(next undo)";
    if (&*it == nextRedo) out << "\t(next redo)";
    out << '\n';
  }
  return kExitOk;
}

}  // namespace vorl::cli
