#include "journal/entry_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "journal/records/record_frame.h"
#include "journal/records/records.h"
#include "journal/translated_bytes.h"

namespace vorl {

using namespace records;

namespace {

void SetDamaged(JournalEntry& entry, const std::string& why) {
  entry.Condition = EntryCondition::Damaged;
  entry.Problem = why;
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
    FrameTail tail;
    if (!ReadPart(reader, end - kTailBytes, tail) || tail.Payload > static_cast<uint64_t>(end)) {
      return false;
    }
    const int64_t recordAt = end - kRecordBytes - static_cast<int64_t>(tail.Payload);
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

bool ReadEntryHead(FileStream& file, const std::string& key, JournalEntry& entry) {
  RecordReader reader(file);
  const int64_t size = file.Size();
  entry.Size = size;
  Frame frame;
  std::vector<uint8_t> body;
  if (!ReadFrame(reader, 0, size, frame) || !ReadChecked(reader, 0, frame, body)) {
    FrameHead head;
    if (size >= kHeadBytes && ReadPart(reader, 0, head) && head.Type == kOldBeginRecord) {
      entry.Condition = EntryCondition::OlderVersion;
      entry.Problem = "It was written by an older version of the program and cannot be undone.";
      return true;
    }
    SetDamaged(entry, size == 0 ? "It is empty." : "Its header does not pass its checks.");
    return true;
  }
  if (frame.Type != kHeaderRecord ||
      frame.Payload < static_cast<int64_t>(LeastBytes<HeaderRecord>())) {
    SetDamaged(entry, "It does not begin as an entry does.");
    return true;
  }
  // Read in order: the fields before one that fails hold what they read (the version first).
  HeaderRecord header;
  const bool whole = DecodeFields(body, header);
  if (header.Version != kFormatVersion) {
    SetDamaged(entry, "It was written by another version of the program.");
    return true;
  }
  if (!whole) {
    SetDamaged(entry, "Its header does not pass its checks.");
    return true;
  }
  entry.Kind = header.Kind;
  entry.Time = header.Time;
  entry.Description = std::move(header.Description);
  if (header.Key != key) {
    // Moved or copied here from another library's folder: its bytes are not this library's.
    SetDamaged(entry, "It belongs to another library.");
    return true;
  }
  const int64_t sealAt = frame.Size();
  entry.DoneEnd = 0;
  Frame sealFrame;
  SealRecord seal;
  const bool sealed = ReadFrame(reader, sealAt, size, sealFrame) && sealFrame.Type == kSealRecord &&
                      ReadChecked(reader, sealAt, sealFrame, body) && DecodeFields(body, seal);
  if (sealed) entry.DoneEnd = seal.DoneEnd;
  if (sealed && entry.DoneEnd > 0 && size < entry.DoneEnd) {
    SetDamaged(entry, "It was cut short after its edit was done.");
    return true;
  }
  if (!sealed || entry.DoneEnd == 0) return false;  // unfinished, or the seal is not to be trusted
  // A finished entry: its state is its last mark, else done.
  FrameTail tail;
  if (size < entry.DoneEnd + kRecordBytes || !ReadPart(reader, size - kTailBytes, tail)) {
    entry.State = EntryState::Done;
    return size == entry.DoneEnd;
  }
  // Only a mark is read here (a small record): anything else, or damage, is left to the parse.
  const int64_t mostMarkBytes =
      static_cast<int64_t>(LeastBytes<MarkRecord>() + MarkRecord::kMaxBootBytes);
  if (tail.Payload > static_cast<uint64_t>(mostMarkBytes)) return false;
  const int64_t lastAt = size - kRecordBytes - static_cast<int64_t>(tail.Payload);
  Frame last;
  MarkRecord mark;
  if (lastAt < entry.DoneEnd || !ReadFrame(reader, lastAt, size, last) ||
      last.Type != kMarkRecord || !ReadChecked(reader, lastAt, last, body) ||
      !DecodeFields(body, mark) || !Markable(mark.State, true)) {
    return false;
  }
  entry.State = mark.State;
  entry.UnsettledBoot = std::move(mark.Boot);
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
    // did not finish), and the last record always: it may have been cut short. Of a piece, only
    // its head (read with the frame) is looked at here.
    const bool check = !piece || at + recordSize == size;
    if (check && !ReadChecked(reader, at, frame, body)) {
      broken = at + recordSize < size;
      break;
    }
    bool valid = true;
    switch (type) {
      case kFileRecord: {
        FileRecord read;
        if (done || !DecodeFields(body, read) || read.Number != entry.Files.size() ||
            read.Role > kIndexRole || (read.Number == 0) != (read.Role == kLibraryRole)) {
          valid = false;
          break;
        }
        entry.Files.push_back({std::move(read.Path), read.Role, read.FormerLength, 0, 0, 0});
        break;
      }
      case kBeforeRecord:
      case kAfterRecord: {
        PieceHead head;
        valid = frame.PieceHeadOf(head);
        const JournalPiece piece{head.File, head.Offset, payload - kPieceHeadBytes, at, recordSize};
        if (!valid || piece.File >= entry.Files.size() || piece.Offset < 0 ||
            (type == kBeforeRecord) == done) {
          valid = false;
          break;
        }
        (type == kBeforeRecord ? entry.Before : pendingAfter).push_back(piece);
        break;
      }
      case kFlushRecord: {
        FlushRecord read;
        valid = DecodeFields(body, read);
        if (done && at == entry.DoneEnd) entry.DoneEnd += recordSize;  // the done record's batch
        break;
      }
      case kTableRecord: {
        TableRecord read;
        if (done || !DecodeFields(body, read)) {
          valid = false;
          break;
        }
        entry.Tables.push_back(read.Table);
        break;
      }
      case kTranslatedRecord: {
        TranslatedHead head;
        valid = frame.TranslatedHeadOf(head);
        const JournalPiece piece{head.File,  head.Offset, head.Length, at,
                                 recordSize, true,        head.Table};
        if (!valid || done || piece.File >= entry.Files.size() ||
            piece.Table >= entry.Tables.size() || piece.Offset < 0 || piece.Length < 0 ||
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
        DoneRecord read;
        if (done || entry.Files.empty() || !DecodeFields(body, read) ||
            read.Files.size() != entry.Files.size()) {
          valid = false;
          break;
        }
        for (size_t i = 0; i < read.Files.size(); ++i) {
          JournalFile& changed = entry.Files[i];
          changed.LengthAfter = read.Files[i].LengthAfter;
          changed.HashBefore = read.Files[i].HashBefore;
          changed.HashAfter = read.Files[i].HashAfter;
        }
        done = true;
        entry.State = EntryState::Done;
        entry.DoneEnd = at + recordSize;
        break;
      }
      case kMarkRecord: {
        // Before the edit was done, only the mark of its restore, and nothing after it.
        MarkRecord read;
        if (!DecodeFields(body, read) || !Markable(read.State, done)) {
          valid = false;
          break;
        }
        entry.State = read.State;
        entry.UnsettledBoot = std::move(read.Boot);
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
