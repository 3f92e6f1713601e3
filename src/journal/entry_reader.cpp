#include "journal/entry_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "journal/entry_format.h"
#include "journal/little_endian.h"
#include "journal/translated_bytes.h"

namespace vorl {

using namespace entry_format;

namespace {

void SetDamaged(JournalEntry& entry, const std::string& why) {
  entry.Condition = EntryCondition::Damaged;
  entry.Problem = why;
}

bool IsPiece(uint32_t type) {
  return type == kBeforeRecord || type == kAfterRecord || type == kTranslatedRecord;
}

// One record's frame as read at `at`: its type and payload size, when the head and the tail agree
// and it lies inside the file.
struct Frame {
  uint32_t Type = 0;
  int64_t Payload = 0;
  // A piece's first payload bytes (its file, offset and the like), read with the head: read after
  // the tail, they would send the reader back to where it just was, once per record that crosses
  // the end of its window.
  uint8_t Lead[kTranslatedHeadBytes] = {};
  int64_t Size() const { return kRecordBytes + Payload; }
};

bool ReadFrame(RecordReader& reader, int64_t at, int64_t fileSize, Frame& frame) {
  uint8_t head[kHeadBytes];
  if (at < 0 || at + kRecordBytes > fileSize || !reader.Read(at, head, kHeadBytes)) return false;
  frame.Type = GetValue<uint32_t>(head);
  frame.Payload = GetValue<int64_t>(head + 4);
  if (frame.Payload < 0 || frame.Payload > kMaxRecordBytes ||
      frame.Payload > fileSize - at - kRecordBytes) {
    return false;
  }
  if (!IsPiece(frame.Type) && frame.Payload > kMaxSmallRecordBytes) return false;
  if (IsPiece(frame.Type) && !reader.Read(at + kHeadBytes, frame.Lead,
                                          std::min<int64_t>(frame.Payload, kTranslatedHeadBytes))) {
    return false;
  }
  uint8_t tail[8];
  return reader.Read(at + kHeadBytes + frame.Payload + 8, tail, 8) &&
         GetValue<int64_t>(tail) == frame.Payload;
}

// Reads a small record's payload and checks its checksum.
bool ReadChecked(RecordReader& reader, int64_t at, const Frame& frame, std::vector<uint8_t>& body) {
  body.resize(static_cast<size_t>(frame.Payload));
  uint8_t stored[8];
  return reader.Read(at + kHeadBytes, body.data(), frame.Payload) &&
         reader.Read(at + kHeadBytes + frame.Payload, stored, 8) &&
         Checksum(frame.Type, body) == GetValue<uint64_t>(stored);
}

// Whether a whole flush, done or mark record lies after `at`, found walking back from the end of
// the file. Each of them ends a batch that was flushed before anything after it was written, so
// a record before it that fails is damage, not the torn end of a crash.
//
// Only frames of a record type are walked through: zeros (a hole, or blocks a crash left unwritten)
// frame as records of type 0 and no payload, and stepping through a huge hole of them would never
// end. A forged file of many tiny records is walked only so far; past that it is taken as damage.
bool WholeMarkAfter(RecordReader& reader, int64_t at, int64_t size) {
  constexpr int kMaxSteps = 1 << 20;
  std::vector<uint8_t> body;
  int64_t end = size;
  for (int step = 0; end - kRecordBytes > at; ++step) {
    if (step == kMaxSteps) return true;
    uint8_t tail[8];
    if (!reader.Read(end - 8, tail, 8)) return false;
    const int64_t recordAt = end - kRecordBytes - GetValue<int64_t>(tail);
    Frame frame;
    if (recordAt <= at || !ReadFrame(reader, recordAt, size, frame) || frame.Type < kFileRecord ||
        frame.Type > kFlushRecord || recordAt + frame.Size() != end) {
      return false;
    }
    if ((frame.Type == kFlushRecord || frame.Type == kDoneRecord || frame.Type == kMarkRecord) &&
        ReadChecked(reader, recordAt, frame, body)) {
      return true;
    }
    end = recordAt;
  }
  return false;
}

}  // namespace

Status OpenEntry(const std::string& path, FileStream& file) {
  return file.Open(path, FileMode::ReadShared, FileLinks::Refuse);
}

Status OpenEntryForWriting(const std::string& path, FileStream& file) {
  Status opened;
  for (int attempt = 0; attempt < 200; ++attempt) {
    opened = file.Open(path, FileMode::ReadWrite, FileLinks::Refuse);
    if (opened || opened.Message().find(FileErrorReason(EWOULDBLOCK)) == std::string::npos) break;
    ::usleep(5000);
  }
  return opened;
}

bool ReadEntryHead(FileStream& file, const std::string& key, JournalEntry& entry) {
  RecordReader reader(file);
  const int64_t size = file.Size();
  entry.Size = size;
  Frame frame;
  std::vector<uint8_t> body;
  if (!ReadFrame(reader, 0, size, frame) || !ReadChecked(reader, 0, frame, body)) {
    uint8_t head[kHeadBytes];
    if (size >= kHeadBytes && reader.Read(0, head, kHeadBytes) &&
        GetValue<uint32_t>(head) == kOldBeginRecord) {
      entry.Condition = EntryCondition::OlderVersion;
      entry.Problem = "It was written by an older version of the program and cannot be undone.";
      return true;
    }
    SetDamaged(entry, size == 0 ? "It is empty." : "Its header does not pass its checks.");
    return true;
  }
  const uint8_t* p = body.data();
  if (frame.Type != kHeaderRecord || frame.Payload < 15) {
    SetDamaged(entry, "It does not begin as an entry does.");
    return true;
  }
  if (GetValue<uint32_t>(p) != kFormatVersion) {
    SetDamaged(entry, "It was written by another version of the program.");
    return true;
  }
  const size_t keySize = GetValue<uint16_t>(p + 13);
  if (15 + keySize > body.size()) {
    SetDamaged(entry, "Its header does not pass its checks.");
    return true;
  }
  entry.Kind = static_cast<EditKind>(p[4]);
  entry.Time = GetValue<int64_t>(p + 5);
  entry.Description.assign(reinterpret_cast<const char*>(p + 15 + keySize),
                           body.size() - 15 - keySize);
  if (std::string(reinterpret_cast<const char*>(p + 15), keySize) != key) {
    // Moved or copied here from another library's folder: its bytes are not this library's.
    SetDamaged(entry, "It belongs to another library.");
    return true;
  }
  const int64_t sealAt = frame.Size();
  entry.DoneEnd = 0;
  Frame seal;
  bool sealed = false;
  if (ReadFrame(reader, sealAt, size, seal) && seal.Type == kSealRecord && seal.Payload == 8 &&
      ReadChecked(reader, sealAt, seal, body)) {
    entry.DoneEnd = GetValue<int64_t>(body.data());
    sealed = true;
  }
  if (sealed && entry.DoneEnd > 0 && size < entry.DoneEnd) {
    SetDamaged(entry, "It was cut short after its edit was done.");
    return true;
  }
  if (!sealed || entry.DoneEnd == 0) return false;  // unfinished, or the seal is not to be trusted
  // A finished entry: its state is its last mark, else done.
  uint8_t tail[8];
  if (size < entry.DoneEnd + kRecordBytes || !reader.Read(size - 8, tail, 8)) {
    entry.State = EntryState::Done;
    return size == entry.DoneEnd;
  }
  const int64_t lastAt = size - kRecordBytes - GetValue<int64_t>(tail);
  Frame last;
  if (lastAt < entry.DoneEnd || !ReadFrame(reader, lastAt, size, last) ||
      last.Type != kMarkRecord || last.Payload > int64_t{1 + kMaxBootBytes} ||
      !ReadChecked(reader, lastAt, last, body) ||
      !ReadMark(body, true, entry.State, entry.UnsettledBoot)) {
    return false;
  }
  entry.AfterKept = true;  // a mark is written only once the written bytes were kept
  return true;
}

void ParseEntry(FileStream& file, JournalEntry& entry, bool newest) {
  RecordReader reader(file);
  const int64_t size = file.Size();
  const int64_t sealedEnd = entry.DoneEnd;
  entry.Files.clear();
  entry.Tables.clear();
  entry.Before.clear();
  entry.After.clear();
  entry.AfterKept = false;
  entry.State = EntryState::Recording;
  entry.UnsettledBoot.clear();
  entry.WritesLost = false;
  entry.DoneEnd = 0;
  Frame frame;
  // The header and the seal were read by ReadEntryHead.
  if (!ReadFrame(reader, 0, size, frame)) return SetDamaged(entry, "Its header cannot be read.");
  int64_t at = frame.Size();
  if (!ReadFrame(reader, at, size, frame) || frame.Type != kSealRecord) {
    if (!newest || size > at) return SetDamaged(entry, "Its seal does not pass its checks.");
  } else {
    at += frame.Size();
  }
  bool done = false;
  bool broken = false;      // a record that does not hold up, with more of the file after it
  bool outOfPlace = false;  // a whole record that passes its checksum where it cannot be
  bool rolledBack = false;  // an unfinished edit's restore was marked: nothing may follow
  std::vector<JournalPiece> pendingAfter;
  std::vector<uint8_t> body;
  while (at < size) {
    if (!ReadFrame(reader, at, size, frame)) break;  // cut short: a torn last write
    if (rolledBack) {
      outOfPlace = true;
      break;
    }
    const int64_t recordSize = frame.Size();
    const uint32_t type = frame.Type;
    const int64_t payload = frame.Payload;
    const bool piece = IsPiece(type);
    const int64_t pieceHead = type == kTranslatedRecord ? kTranslatedHeadBytes : kPieceHeadBytes;
    if (piece && payload < pieceHead) {
      broken = at + recordSize < size;
      break;
    }
    // Small records are checked here, pieces when they are applied (or below, for an edit that
    // did not finish), and the last record always: it may have been cut short.
    const bool check = !piece || at + recordSize == size;
    if (check) {
      if (!ReadChecked(reader, at, frame, body)) {
        broken = at + recordSize < size;
        break;
      }
    } else {
      body.assign(frame.Lead, frame.Lead + pieceHead);
    }
    const uint8_t* p = body.data();
    bool valid = true;
    switch (type) {
      case kFileRecord:
        if (done || payload < 10 || p[0] != entry.Files.size() || p[1] > kIndexRole ||
            (p[0] == 0) != (p[1] == kLibraryRole)) {
          valid = false;
          break;
        }
        entry.Files.push_back(
            {std::string(reinterpret_cast<const char*>(p + 10), static_cast<size_t>(payload - 10)),
             p[1], GetValue<int64_t>(p + 2), 0, 0, 0});
        break;
      case kBeforeRecord:
      case kAfterRecord: {
        const JournalPiece piece{p[0], GetValue<int64_t>(p + 1), payload - kPieceHeadBytes, at,
                                 recordSize};
        if (piece.File >= entry.Files.size() || piece.Offset < 0 ||
            (type == kBeforeRecord) == done) {
          valid = false;
          break;
        }
        (type == kBeforeRecord ? entry.Before : pendingAfter).push_back(piece);
        break;
      }
      case kFlushRecord:
        if (payload != 0) valid = false;
        if (done && at == entry.DoneEnd) entry.DoneEnd += recordSize;  // the done record's batch
        break;
      case kTableRecord:
        if (done || payload != 256) {
          valid = false;
          break;
        }
        entry.Tables.emplace_back();
        std::memcpy(entry.Tables.back().data(), p, 256);
        break;
      case kTranslatedRecord: {
        const JournalPiece piece{
            p[0], GetValue<int64_t>(p + 1), GetValue<int64_t>(p + 13), at, recordSize,
            true, GetValue<uint32_t>(p + 9)};
        if (done || piece.File >= entry.Files.size() || piece.Table >= entry.Tables.size() ||
            piece.Offset < 0 || piece.Length < 0 ||
            piece.Length > std::numeric_limits<int64_t>::max() - piece.Offset ||
            payload - kTranslatedHeadBytes <
                Translation::LeastRecordBytes(piece.Offset, piece.Length)) {
          valid = false;
          break;
        }
        entry.Before.push_back(piece);
        break;
      }
      case kDoneRecord: {
        const auto count = payload >= 4 ? GetValue<uint32_t>(p) : 0;
        if (done || entry.Files.empty() || count != entry.Files.size() ||
            payload != 4 + 25 * int64_t{count}) {
          valid = false;
          break;
        }
        for (uint32_t i = 0; i < count; ++i) {
          const uint8_t* f = p + 4 + size_t{25} * i;
          JournalFile& changed = entry.Files[i];
          changed.LengthAfter = GetValue<int64_t>(f + 1);
          changed.HashBefore = GetValue<uint64_t>(f + 9);
          changed.HashAfter = GetValue<uint64_t>(f + 17);
        }
        done = true;
        entry.State = EntryState::Done;
        entry.DoneEnd = at + recordSize;
        break;
      }
      case kMarkRecord: {
        // Before the edit was done, only the mark of its restore, and nothing after it.
        if (!ReadMark(std::span<const uint8_t>(p, static_cast<size_t>(payload)), done, entry.State,
                      entry.UnsettledBoot)) {
          valid = false;
          break;
        }
        rolledBack = !done;
        if (entry.State == EntryState::Undoing && !entry.AfterKept) {
          entry.AfterKept = true;
          entry.After = pendingAfter;
        }
        break;
      }
      default:
        valid = false;
    }
    if (!valid) {
      outOfPlace = true;  // whole and checked, yet out of place: not a torn write
      break;
    }
    at += recordSize;
  }
  entry.Size = at;
  entry.Parsed = true;
  const std::string stop = "A record at byte " + std::to_string(at) + " does not pass its checks.";
  if (done) {
    // Once done, what follows are kept bytes and marks, each batch flushed before the mark after
    // it: a torn batch or mark is the end of an undo or redo cut short. Before the done record,
    // nothing may fail.
    if (sealedEnd > 0 && entry.DoneEnd != sealedEnd) {
      SetDamaged(entry, "Its seal does not match its records.");
    } else if (outOfPlace) {
      SetDamaged(entry, stop);
    } else if (WholeMarkAfter(reader, at, size)) {
      SetDamaged(entry, stop);
    }
    return;
  }
  // An edit cut short leaves a torn last batch of records (written in any order before its flush):
  // whatever fails there was never written to the library. A sealed entry was done, though.
  if (sealedEnd > 0) return SetDamaged(entry, "It was done, but its done record is lost. " + stop);
  if (outOfPlace || (broken && !newest) || (at < size && WholeMarkAfter(reader, at, size))) {
    return SetDamaged(entry, stop);
  }
  if (entry.Files.empty()) {
    // Cut short before it noted anything: a crash in an edit's first flush (the edit never wrote)
    // or a finished entry cut short. Not knowing which, it is not applied, and undo stops there.
    return SetDamaged(entry, "It holds no edit: it was cut short.");
  }
  if (!newest) {
    return SetDamaged(entry, "It is an unfinished edit older than other edits of the library.");
  }
  // An unfinished edit is rolled back from its pieces: keep only those that came back whole
  // (the rest were never flushed, so the library never saw their writes).
  std::vector<uint8_t> bytes;
  for (size_t n = 0; n < entry.Before.size(); ++n) {
    if (!ReadPiece(entry.FilePath, reader, entry.Before[n], bytes)) {
      entry.Size = entry.Before[n].RecordAt;
      entry.Before.resize(n);
      break;
    }
  }
}

}  // namespace vorl
