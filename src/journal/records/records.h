#pragma once

// The records of a journal entry's file, one codec each: the record's fields in the order the file
// holds them, listed once (Describe) for both writing and reading. How a record is framed (its
// type, size and checksum) is record_frame.h's.
//
// Version 2 (this one) starts with a header record and the seal. Version 1 began with a begin
// record (type 1: kind, time, description) and had neither; its entries are listed, not applied.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "journal/edit_text.h"
#include "journal/entry_states.h"
#include "journal/records/record_fields.h"

namespace vorl::records {

enum RecordType : uint32_t {
  kOldBeginRecord = 1,  // version 1 only
  kFileRecord = 2,
  kBeforeRecord = 3,
  kDoneRecord = 4,
  kAfterRecord = 5,
  kMarkRecord = 6,
  kTableRecord = 7,
  kTranslatedRecord = 8,
  kHeaderRecord = 9,
  kSealRecord = 10,
  kFlushRecord = 11,
};
inline constexpr uint32_t kFormatVersion = 2;

// The roles of the files an entry changed.
inline constexpr uint8_t kLibraryRole = 0;
inline constexpr uint8_t kIndexRole = 1;

// ---- Header (9): the first record of every entry, checked before anything else is read.
struct HeaderRecord {
  static constexpr RecordType kType = kHeaderRecord;
  // A longer description is cut to this when the entry is begun.
  static constexpr size_t kMaxDescriptionBytes = 4096;
  uint32_t Version = kFormatVersion;
  EditKind Kind = EditKind::Placement;
  int64_t Time = 0;  // seconds since 1970
  std::string Key;   // the library's identity: an entry moved from another library's folder is not
                     // this library's
  std::string Description;

  template <typename Self, typename Fields>
  static constexpr void Describe(Self& r, Fields& f) {
    f(r.Version);
    f(As<uint8_t>(r.Kind));
    f(r.Time);
    f(Sized<uint16_t>(r.Key));
    f(Rest(r.Description));
  }
};

// ---- Seal (10): the second record, the entry's length when its edit was done (0 until then).
// Written when the entry is begun and rewritten in place once the done record is on disk, so that
// an entry cut short afterwards is told from an edit a crash cut short.
struct SealRecord {
  static constexpr RecordType kType = kSealRecord;
  int64_t DoneEnd = 0;

  template <typename Self, typename Fields>
  static constexpr void Describe(Self& r, Fields& f) {
    f(r.DoneEnd);
  }
};

// ---- File (2): a file the edit changes, numbered in the order they are first noted; number 0 is
// the library, and only the library's index may follow (undo finds it by its role, not its path).
struct FileRecord {
  static constexpr RecordType kType = kFileRecord;
  uint8_t Number = 0;
  uint8_t Role = kLibraryRole;
  int64_t FormerLength = 0;  // before the edit
  std::string Path;          // absolute, as it was when the edit was made

  template <typename Self, typename Fields>
  static constexpr void Describe(Self& r, Fields& f) {
    f(r.Number);
    f(r.Role);
    f(r.FormerLength);
    f(Rest(r.Path));
  }
};

// ---- Before (3) and After (5): bytes of a file at an offset; before: the bytes an edit
// replaced, noted before it wrote them; after: the bytes it wrote or appended, kept by its first
// undo so that a redo can put them back.
struct PieceHead {
  uint8_t File = 0;  // the file record's number
  int64_t Offset = 0;

  template <typename Self, typename Fields>
  static constexpr void Describe(Self& r, Fields& f) {
    f(r.File);
    f(r.Offset);
  }
};
inline constexpr int64_t kPieceHeadBytes = LeastBytes<PieceHead>();

template <RecordType Type>
struct PieceRecord {
  static constexpr RecordType kType = Type;
  PieceHead Head;
  std::span<const uint8_t> Bytes;  // read: a view of the payload

  template <typename Self, typename Fields>
  static constexpr void Describe(Self& r, Fields& f) {
    f(r.Head);
    f(Rest(r.Bytes));
  }
};
using BeforeRecord = PieceRecord<kBeforeRecord>;
using AfterRecord = PieceRecord<kAfterRecord>;

// ---- Table (7): the 256-entry table the translated stretches noted after it go through.
struct TableRecord {
  static constexpr RecordType kType = kTableRecord;
  std::array<uint8_t, 256> Table{};

  template <typename Self, typename Fields>
  static constexpr void Describe(Self& r, Fields& f) {
    f(r.Table);
  }
};

// ---- Translated (8): a stretch an edit rewrote through a table, and what Translation keeps of
// it (translated_bytes.h) instead of its bytes.
struct TranslatedHead {
  uint8_t File = 0;
  int64_t Offset = 0;
  uint32_t Table = 0;  // the number of its table record, counted from 0
  int64_t Length = 0;  // of the stretch in the file

  template <typename Self, typename Fields>
  static constexpr void Describe(Self& r, Fields& f) {
    f(r.File);
    f(r.Offset);
    f(r.Table);
    f(r.Length);
  }
};
inline constexpr int64_t kTranslatedHeadBytes = LeastBytes<TranslatedHead>();

struct TranslatedRecord {
  static constexpr RecordType kType = kTranslatedRecord;
  TranslatedHead Head;
  std::span<const uint8_t> Kept;  // Translation's record of the stretch; read: a view

  template <typename Self, typename Fields>
  static constexpr void Describe(Self& r, Fields& f) {
    f(r.Head);
    f(Rest(r.Kept));
  }
};

// ---- Done (4): the edit finished; per file (in the order of the file records) its length after
// the edit and the hashes of the bytes it replaced (in the order they were noted) and of the bytes
// it wrote there and appended. Translated stretches are checked unit by unit instead.
struct DoneFile {
  uint8_t Number = 0;  // written in order; not read back
  int64_t LengthAfter = 0;
  uint64_t HashBefore = 0;
  uint64_t HashAfter = 0;

  template <typename Self, typename Fields>
  static constexpr void Describe(Self& r, Fields& f) {
    f(r.Number);
    f(r.LengthAfter);
    f(r.HashBefore);
    f(r.HashAfter);
  }
};

struct DoneRecord {
  static constexpr RecordType kType = kDoneRecord;
  std::vector<DoneFile> Files;

  template <typename Self, typename Fields>
  static constexpr void Describe(Self& r, Fields& f) {
    f(Counted<uint32_t>(r.Files));
  }
};

// ---- Mark (6): the state an undo, redo, restore or settle enters, and, when the library's writes
// before it were not flushed, the boot they were made in (which entry_states.h's Markable checks).
struct MarkRecord {
  static constexpr RecordType kType = kMarkRecord;
  static constexpr size_t kMaxBootBytes = 64;
  EntryState State = EntryState::Done;
  std::string Boot;  // empty: settled

  template <typename Self, typename Fields>
  static constexpr void Describe(Self& r, Fields& f) {
    f(As<uint8_t>(r.State));
    f(Rest(r.Boot, kMaxBootBytes));
  }
};

// ---- Flush (11): no payload; ends each batch of records the recorder flushes, so that a record
// found damaged before it is told from the torn end of a batch a crash cut short.
struct FlushRecord {
  static constexpr RecordType kType = kFlushRecord;

  template <typename Self, typename Fields>
  static constexpr void Describe(Self&, Fields&) {}
};

// Any record of this version, for what reads every kind alike (the tests, a dump).
using AnyRecord = std::variant<HeaderRecord, SealRecord, FileRecord, BeforeRecord, AfterRecord,
                               TableRecord, TranslatedRecord, DoneRecord, MarkRecord, FlushRecord>;

// The record of type `type` whose payload is `payload`: false when the type is not one of this
// version's or the payload is not one its codec writes. Spans in it view `payload`.
bool DecodeRecord(uint32_t type, std::span<const uint8_t> payload, AnyRecord& record);
// Its type, and its payload appended to `out`.
uint32_t TypeOf(const AnyRecord& record);
void EncodePayload(const AnyRecord& record, std::vector<uint8_t>& out);

}  // namespace vorl::records
