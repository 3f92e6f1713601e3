#include "journal/entry_reader.h"

#include <cstring>
#include <vector>

#include "journal/entry_format.h"
#include "journal/little_endian.h"
#include "platform/file_stream.h"

namespace vorl {

using namespace entry_format;

bool ParseEntry(const std::string& path, JournalEntry& entry) {
  FileStream file;
  if (!file.Open(path, FileMode::Read)) return false;
  RecordReader reader(file);
  const int64_t size = file.Size();
  entry.FilePath = path;
  int64_t at = 0;
  bool begun = false;
  bool done = false;
  std::vector<JournalPiece> pendingAfter;
  while (at + kHeadBytes + 8 <= size) {
    uint8_t head[kHeadBytes];
    if (!reader.Read(at, head, kHeadBytes)) break;
    const auto type = GetValue<uint32_t>(head);
    const auto payload = GetValue<int64_t>(head + 4);
    if (payload < 0 || payload > kMaxRecordBytes || at + kHeadBytes + payload + 8 > size) break;
    const int64_t recordSize = kHeadBytes + payload + 8;
    const bool piece = type == kBeforeRecord || type == kAfterRecord || type == kTranslatedRecord;
    const int64_t pieceHead = type == kTranslatedRecord ? kTranslatedHeadBytes : kPieceHeadBytes;
    if (piece && payload < pieceHead) break;
    // Small records are read and checked here, pieces when they are used (or below, for an edit
    // that did not finish), and the last record always: it may have been cut short.
    const bool check = !piece || at + recordSize == size;
    std::vector<uint8_t> body(static_cast<size_t>(check ? payload : pieceHead));
    if (!reader.Read(at + kHeadBytes, body.data(), static_cast<int64_t>(body.size()))) break;
    if (check) {
      uint8_t stored[8];
      if (!reader.Read(at + kHeadBytes + payload, stored, 8)) break;
      if (Checksum(type, body) != GetValue<uint64_t>(stored)) break;
    }
    const uint8_t* p = body.data();
    bool valid = true;
    switch (type) {
      case kBeginRecord:
        if (begun || payload < 9) {
          valid = false;
          break;
        }
        begun = true;
        entry.Kind = static_cast<EditKind>(p[0]);
        entry.Time = GetValue<int64_t>(p + 1);
        entry.Description.assign(reinterpret_cast<const char*>(p + 9),
                                 static_cast<size_t>(payload - 9));
        break;
      case kFileRecord:
        if (!begun || done || payload < 9 || p[0] != entry.Files.size()) {
          valid = false;
          break;
        }
        entry.Files.push_back(
            {std::string(reinterpret_cast<const char*>(p + 9), static_cast<size_t>(payload - 9)),
             GetValue<int64_t>(p + 1), 0, 0, 0});
        break;
      case kBeforeRecord:
      case kAfterRecord: {
        const JournalPiece piece{p[0], GetValue<int64_t>(p + 1), payload - kPieceHeadBytes, at,
                                 recordSize};
        if (!begun || piece.File >= entry.Files.size() || (type == kBeforeRecord) == done) {
          valid = false;
          break;
        }
        (type == kBeforeRecord ? entry.Before : pendingAfter).push_back(piece);
        break;
      }
      case kTableRecord:
        if (!begun || done || payload != 256) {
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
        if (!begun || done || piece.File >= entry.Files.size() ||
            piece.Table >= entry.Tables.size() || piece.Offset < 0 || piece.Length < 0) {
          valid = false;
          break;
        }
        entry.Before.push_back(piece);
        break;
      }
      case kDoneRecord: {
        if (!begun || done || payload < 4) {
          valid = false;
          break;
        }
        const auto count = GetValue<uint32_t>(p);
        if (count != entry.Files.size() || payload != 4 + 25 * int64_t{count}) {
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
        if (!done || payload != 1 || p[0] < static_cast<uint8_t>(EntryState::Done) ||
            p[0] > static_cast<uint8_t>(EntryState::Redoing)) {
          valid = false;
          break;
        }
        entry.State = static_cast<EntryState>(p[0]);
        if (entry.State == EntryState::Undoing && !entry.AfterKept) {
          entry.AfterKept = true;
          entry.After = pendingAfter;
        }
        break;
      }
      default:
        valid = false;
    }
    if (!valid) break;
    at += recordSize;
  }
  entry.Size = at;
  if (begun && !done) {
    // An unfinished edit is rolled back from its pieces: keep only those that came back whole
    // (the rest were never flushed, so the library never saw their writes).
    std::vector<uint8_t> bytes;
    for (size_t n = 0; n < entry.Before.size(); ++n) {
      if (!ReadPiece(path, reader, entry.Before[n], bytes)) {
        entry.Size = entry.Before[n].RecordAt;
        entry.Before.resize(n);
        break;
      }
    }
  }
  return begun && !entry.Files.empty();
}

}  // namespace vorl
