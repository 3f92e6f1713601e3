/*
 * Builds journal records in memory and reads them back with checks. AppendRecord frames a payload
 * with its type, size, checksum and size again, and SealRecord is built on it. RecordReader serves
 * reads from one sliding window, so a pointer from View lasts only until the next call. ReadPiece
 * fetches a record through it, compares the framing and checksum, and only then hands out the
 * bytes behind the piece's head.
 */
#include "journal/entry_format.h"

#include <algorithm>
#include <cstring>

#include "journal/little_endian.h"
#include "journal/stream_hash.h"
#include "journal/translated_bytes.h"

namespace vorl::entry_format {

void Put(std::vector<uint8_t>& out, const void* data, size_t size) {
  const auto* in = static_cast<const uint8_t*>(data);
  out.insert(out.end(), in, in + size);
}

std::vector<uint8_t> MarkPayload(EntryState state, const std::string& unsettledBoot) {
  // A longer boot text is cut, because ReadMark rejects a payload above this limit.
  const size_t boot = std::min(unsettledBoot.size(), kMaxBootBytes);
  std::vector<uint8_t> out(1 + boot);
  out[0] = static_cast<uint8_t>(state);
  std::memcpy(out.data() + 1, unsettledBoot.data(), boot);
  return out;
}

bool ReadMark(std::span<const uint8_t> payload, bool done, EntryState& state,
              std::string& unsettledBoot) {
  if (payload.empty() || payload.size() > 1 + kMaxBootBytes) return false;
  const uint8_t value = payload[0];
  // This range test relies on the states from Done to Redoing having consecutive values. The
  // outputs are set only once the checks have passed.
  const bool fits = done ? value >= static_cast<uint8_t>(EntryState::Done) &&
                               value <= static_cast<uint8_t>(EntryState::Redoing)
                         : value == static_cast<uint8_t>(EntryState::RolledBack);
  if (!fits) return false;
  state = static_cast<EntryState>(value);
  unsettledBoot.assign(reinterpret_cast<const char*>(payload.data()) + 1, payload.size() - 1);
  return true;
}

uint64_t Checksum(uint32_t type, std::span<const uint8_t> payload1,
                  std::span<const uint8_t> payload2) {
  // These 12 bytes match the head AppendRecord writes. The size is the sum of both parts, so
  // ReadPiece, hashing the payload as one span, gets the value stored for a prefix and bytes
  // hashed separately.
  uint8_t head[kHeadBytes];
  StoreValue<uint32_t>(head, type);
  StoreValue<uint64_t>(head + 4, payload1.size() + payload2.size());
  StreamHash hash;
  hash.Update(head, sizeof head);
  hash.Update(payload1.data(), payload1.size());
  hash.Update(payload2.data(), payload2.size());
  return hash.Value();
}

int64_t AppendRecord(std::vector<uint8_t>& out, int64_t fileAt, uint32_t type,
                     std::span<const uint8_t> prefix, std::span<const uint8_t> bytes) {
  // fileAt is the file offset where the first byte of out will land: with 100 and 36 bytes already
  // buffered, this record starts at 136.
  const int64_t at = fileAt + static_cast<int64_t>(out.size());
  PutValue<uint32_t>(out, type);
  PutValue<uint64_t>(out, prefix.size() + bytes.size());
  Put(out, prefix.data(), prefix.size());
  Put(out, bytes.data(), bytes.size());
  PutValue<uint64_t>(out, Checksum(type, prefix, bytes));
  PutValue<uint64_t>(out, prefix.size() + bytes.size());
  return at;
}

// The record is 36 bytes whatever the length given, so a rewritten seal exactly covers the earlier
// one.
std::vector<uint8_t> SealRecord(int64_t doneEnd) {
  std::vector<uint8_t> payload;
  PutValue<int64_t>(payload, doneEnd);
  std::vector<uint8_t> record;
  AppendRecord(record, 0, kSealRecord, payload);
  return record;
}

std::vector<uint8_t> PiecePrefix(uint8_t file, int64_t offset) {
  std::vector<uint8_t> prefix;
  PutValue<uint8_t>(prefix, file);
  PutValue<int64_t>(prefix, offset);
  return prefix;
}

Status JournalReadFailure(const std::string& path) {
  return Status(StatusCode::ReadFailed,
                "The undo journal entry " + path +
                    " is damaged: it does not pass its checks. Nothing was written.");
}

const uint8_t* RecordReader::View(int64_t at, int64_t count) {
  if (count <= 0 || count > FWindowBytes || at < 0) return nullptr;
  if (at < FAt || at + count > FAt + FSize) {
    const bool backward = at < FAt;
    FWindow.resize(static_cast<size_t>(FWindowBytes));
    // Going backward, the window ends where the wanted bytes end, so that the records before them
    // are loaded too. With a 65536 byte window, 1000 bytes wanted at 100000 put its start at
    // 35464.
    FAt = backward ? std::max<int64_t>(0, at + count - FWindowBytes) : at;
    // A failed read counts as zero bytes, so stale window contents are not served later.
    FSize = std::max<int64_t>(0, FFile.ReadAt(FAt, FWindow.data(), FWindowBytes));
    if (at + count > FAt + FSize) return nullptr;
  }
  return FWindow.data() + (at - FAt);
}

bool RecordReader::Read(int64_t at, uint8_t* out, int64_t count) {
  if (count <= 0) return count == 0;  // nothing to copy (and `out` may be null)
  // A request larger than the window goes straight to the file and leaves the window as it was.
  if (count > FWindowBytes) return FFile.ReadAt(at, out, count) == count;
  const uint8_t* bytes = View(at, count);
  if (bytes == nullptr) return false;
  std::memcpy(out, bytes, static_cast<size_t>(count));
  return true;
}

Status ReadPiece(const std::string& entryPath, RecordReader& entryFile, const JournalPiece& piece,
                 std::vector<uint8_t>& record, std::span<const uint8_t>& bytes) {
  const auto size = static_cast<size_t>(piece.RecordSize);
  // Keeps the payload size computed below from going negative.
  if (piece.RecordSize < kRecordBytes) return JournalReadFailure(entryPath);
  const uint8_t* whole = entryFile.View(piece.RecordAt, piece.RecordSize);
  if (whole == nullptr) {                           // larger than the window: read into the buffer
    if (record.size() < size) record.resize(size);  // grown, never shrunk: filled once
    if (!entryFile.Read(piece.RecordAt, record.data(), piece.RecordSize)) {
      return JournalReadFailure(entryPath);
    }
    whole = record.data();
  }
  const int64_t payload = piece.RecordSize - kRecordBytes;
  const uint64_t stored = GetValue<uint64_t>(whole + kHeadBytes + payload);
  // Both stored sizes must agree with the size the piece was noted with. For a record of 137 bytes
  // the payload is 109, the checksum sits at 121 and the second size at 129.
  if (GetValue<int64_t>(whole + 4) != payload ||
      GetValue<int64_t>(whole + kHeadBytes + payload + 8) != payload) {
    return JournalReadFailure(entryPath);
  }
  const std::span<const uint8_t> body(whole + kHeadBytes, static_cast<size_t>(payload));
  const int64_t head = piece.Translated ? kTranslatedHeadBytes : kPieceHeadBytes;
  // The length test comes first so that the subspan below starts inside the payload; an ordinary
  // piece of 109 payload bytes leaves 100 after its head.
  if (payload < head || Checksum(GetValue<uint32_t>(whole), body) != stored) {
    return JournalReadFailure(entryPath);
  }
  bytes = body.subspan(static_cast<size_t>(head));
  if (piece.Translated && !Translation::Fits(piece.Offset, piece.Length, bytes)) {
    return JournalReadFailure(entryPath);
  }
  return Status::Ok();
}

Status ReadPiece(const std::string& entryPath, RecordReader& entryFile, const JournalPiece& piece,
                 std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> record;
  std::span<const uint8_t> payload;
  if (Status read = ReadPiece(entryPath, entryFile, piece, record, payload); !read) return read;
  // Copied out because the span points into the local record or the reader's window, and neither
  // lasts for the caller.
  bytes.assign(payload.begin(), payload.end());
  return Status::Ok();
}

}  // namespace vorl::entry_format
