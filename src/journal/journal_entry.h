#pragma once

// One edit of a library's history as its entry's file tells it: the values every part of the
// journal shares.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "journal/edit_text.h"
#include "journal/entry_states.h"

namespace vorl {

// Bytes of a changed file read at a time (to hash or keep what an edit appended).
inline constexpr int64_t kCopyBytes = int64_t{1} << 20;
// Records noted or kept beyond this much are written to the entry's file ahead of their flush.
inline constexpr int64_t kWriteBatchBytes = int64_t{8} << 20;

// One file an edit changed.
struct JournalFile {
  std::string Path;  // absolute, as it was when the edit was made
  uint8_t Role = 0;  // 0 the library, 1 its index: undo finds the file by its role, not its path
  int64_t FormerLength = 0;  // before the edit
  int64_t LengthAfter = 0;   // after it
  // Of the replaced bytes in the order they were noted, and of the bytes the edit wrote there, then
  // of the bytes it appended; translated stretches are checked unit by unit instead.
  uint64_t HashBefore = 0;
  uint64_t HashAfter = 0;
};

// A stretch of bytes kept in an entry's file: the bytes themselves, or for a stretch translated
// through a table (Translated), what it takes to translate it back (TranslatedBytes).
struct JournalPiece {
  uint8_t File = 0;
  int64_t Offset = 0;      // in the changed file
  int64_t Length = 0;      // bytes of the changed file
  int64_t RecordAt = 0;    // where its record starts in the entry's file
  int64_t RecordSize = 0;  // the whole record, checksum included
  bool Translated = false;
  uint32_t Table = 0;  // of a translated stretch, in the entry's Tables
};

// One edit of the history, as its file on disk tells it.
struct JournalEntry {
  uint64_t Number = 0;
  std::string FilePath;
  EditKind Kind = EditKind::Placement;
  std::string Description;
  int64_t Time = 0;  // seconds since 1970
  EntryState State = EntryState::Recording;
  // Of a state entered before the library's writes were flushed (a rewrite through tables made,
  // undone, redone or restored): the boot it was entered in, until the library is found on disk
  // (Journal::Settle). Empty once settled, and for every other state.
  std::string UnsettledBoot;
  // Found unsettled from a boot that has ended: taken as interrupted (an edit or redo as a redo
  // cut short, an undo as an undo cut short, a restore as the edit cut short), not as marked.
  bool WritesLost = false;
  std::vector<JournalFile> Files;                // [0] is the library
  std::vector<std::array<uint8_t, 256>> Tables;  // of translated stretches, in the order noted
  std::vector<JournalPiece> Before;              // the replaced bytes
  std::vector<JournalPiece> After;  // the written and appended bytes, kept by the first undo
  bool AfterKept = false;
  int64_t DoneEnd = 0;  // the entry's file length when the edit was done
  int64_t Size = 0;     // the entry's file length
  EntryCondition Condition = EntryCondition::Sound;
  std::string Problem;  // of an entry that is not sound, what is wrong, in a sentence
  // Its records were all read (Files, Tables and the pieces are known); a listing reads only the
  // header and the last records of most entries.
  bool Parsed = false;
  // Its file when it was read (device, inode, length, modification and change times, and 1 once
  // set): a later reading of the folder keeps what it parsed while the file is unchanged.
  std::array<int64_t, 6> Stamp{};

  bool Sound() const { return Condition == EntryCondition::Sound; }
  // Every byte it replaced was rewritten through a table, and no file changed its length (a
  // Colour Replace): undo and redo tell sector by sector which side each is on, so an edit left
  // done need not wait for the library to reach the disk first. Whatever part of it a power loss
  // keeps from the disk is found as it was and brought along by the next undo.
  bool OnlyTranslated() const {
    return OnlyTranslatedPieces() &&
           std::all_of(Files.begin(), Files.end(), [](const JournalFile& file) {
             return file.LengthAfter == file.FormerLength;
           });
  }
  // Every replaced byte it noted was rewritten through a table (of an unfinished edit too).
  bool OnlyTranslatedPieces() const {
    return std::all_of(Before.begin(), Before.end(),
                       [](const JournalPiece& piece) { return piece.Translated; });
  }
  // A step of it was cut short: it offers to be restored.
  bool Interrupted() const { return Offer(Status()) == EntryOffer::Restore; }

  // As the rules of entry_states.h see it.
  EntryStatus Status() const {
    return {State, Condition, !UnsettledBoot.empty() && !WritesLost, WritesLost};
  }
  // Takes the state a step enters; `boot`: the boot its writes were made in, when unsettled.
  void Take(const EntryStatus& next, const std::string& boot) {
    State = next.State;
    Condition = next.Condition;
    WritesLost = next.WritesLost;
    if (next.Unsettled) {
      UnsettledBoot = boot;
    } else if (!next.WritesLost) {
      UnsettledBoot.clear();
    }
  }
};

}  // namespace vorl
