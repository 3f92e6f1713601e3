/*
 * Frames journal records for appending and reads them back with growing strictness. RecordBuilder
 * writes a head with a size of zero, lets the payload be appended, then completes the head and
 * adds the tail. ReadFrame checks bounds and compares the two sizes without summing the payload;
 * ReadChecked and ReadPiece also recompute the checksum. Reads of one entry share the
 * RecordReader's single window, so a view into it must be used before the next read.
 */
#include "journal/records/record_frame.h"

#include <cstring>

#include "journal/stream_hash.h"
#include "journal/translated_bytes.h"

namespace vorl::records {

// ReadFrame picks its limit by this: any other type, an unknown one included, is held to
// kMaxSmallRecordBytes.
bool IsPiece(uint32_t type) {
  return type == kBeforeRecord || type == kAfterRecord || type == kTranslatedRecord;
}

// The head is encoded afresh from the type and size, so a changed type fails the check just as a
// changed payload does.
uint64_t Checksum(uint32_t type, std::span<const uint8_t> payload) {
  uint8_t head[kHeadBytes];
  StoreFields(FrameHead{type, payload.size()}, head);
  StreamHash hash;
  hash.Update(head, sizeof head);
  hash.Update(payload.data(), payload.size());
  return hash.Value();
}

// The record's start is kept as an offset, since appending the payload may move the vector's
// storage.
RecordBuilder::RecordBuilder(std::vector<uint8_t>& out, uint32_t type)
    : FOut(out), FType(type), FAt(out.size()) {
  EncodeFields(FrameHead{type, 0}, FOut);  // the size is filled in by End
}

int64_t RecordBuilder::End() {
  const size_t payloadAt = FAt + static_cast<size_t>(kHeadBytes);
  const std::span<const uint8_t> payload(FOut.data() + payloadAt, FOut.size() - payloadAt);
  StoreFields(FrameHead{FType, payload.size()}, FOut.data() + FAt);
  // Summed before the tail is appended, which may move the bytes `payload` looks at. With 100
  // payload bytes the tail starts 112 bytes into the record, and the record takes 128.
  const FrameTail tail{Checksum(FType, payload), payload.size()};
  EncodeFields(tail, FOut);
  return static_cast<int64_t>(FOut.size() - FAt);
}

// `payload` must not lie inside `out`, which may move its storage as the head is added.
int64_t AppendRecord(std::vector<uint8_t>& out, int64_t fileAt, uint32_t type,
                     std::span<const uint8_t> payload) {
  const int64_t at = fileAt + static_cast<int64_t>(out.size());
  RecordBuilder builder(out, type);
  out.insert(out.end(), payload.begin(), payload.end());
  builder.End();
  return at;
}

int64_t AppendRecord(std::vector<uint8_t>& out, int64_t fileAt, const AnyRecord& record) {
  const int64_t at = fileAt + static_cast<int64_t>(out.size());
  RecordBuilder builder(out, TypeOf(record));
  EncodePayload(record, out);
  builder.End();
  return at;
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
    // Going backward, the window ends where the wanted bytes end, so the records before them are
    // already in it: with 65536 bytes, 16 wanted at 100000 put its start at 34480. Going forward,
    // it starts at the wanted bytes.
    FAt = backward ? std::max<int64_t>(0, at + count - FWindowBytes) : at;
    // A failed read counts as an empty window, so stale bytes are not served later.
    FSize = std::max<int64_t>(0, FFile.ReadAt(FAt, FWindow.data(), FWindowBytes));
    if (at + count > FAt + FSize) return nullptr;
  }
  return FWindow.data() + (at - FAt);
}

bool RecordReader::Read(int64_t at, uint8_t* out, int64_t count) {
  if (count <= 0) return count == 0;  // nothing to copy (and `out` may be null)
  // Larger than the window: read straight into `out`, leaving the window as it was. A short read
  // is a failure.
  if (count > FWindowBytes) return FFile.ReadAt(at, out, count) == count;
  const uint8_t* bytes = View(at, count);
  if (bytes == nullptr) return false;
  std::memcpy(out, bytes, static_cast<size_t>(count));
  return true;
}

// Lead is filled only as far as the payload reaches, so without the size check a short payload
// would be decoded from bytes that are not its own.
bool Frame::PieceHeadOf(PieceHead& head) const {
  return Payload >= kPieceHeadBytes &&
         DecodeFields(std::span<const uint8_t>(Lead, kPieceHeadBytes), head);
}

bool Frame::TranslatedHeadOf(TranslatedHead& head) const {
  return Payload >= kTranslatedHeadBytes &&
         DecodeFields(std::span<const uint8_t>(Lead, kTranslatedHeadBytes), head);
}

// On false, `frame` may be partly filled and must not be used. True does not vouch for the
// payload's bytes, as the checksum is not compared here.
bool ReadFrame(RecordReader& reader, int64_t at, int64_t fileSize, Frame& frame) {
  FrameHead head;
  if (at < 0 || at + kRecordBytes > fileSize || !ReadPart(reader, at, head)) return false;
  // Told before anything of the payload is read: a damaged size is damage, never a huge read.
  if (head.Payload > static_cast<uint64_t>(kMaxRecordBytes) ||
      static_cast<int64_t>(head.Payload) > fileSize - at - kRecordBytes) {
    return false;
  }
  frame.Type = head.Type;
  frame.Payload = static_cast<int64_t>(head.Payload);
  if (!IsPiece(frame.Type) && frame.Payload > kMaxSmallRecordBytes) return false;
  // An empty piece passes this step, because Read takes a count of zero as done.
  if (IsPiece(frame.Type) &&
      !reader.Read(at + kHeadBytes, frame.Lead,
                   std::min<int64_t>(frame.Payload, static_cast<int64_t>(sizeof frame.Lead)))) {
    return false;
  }
  FrameTail tail;
  return ReadPart(reader, at + kHeadBytes + frame.Payload, tail) && tail.Payload == head.Payload;
}

// The buffer is sized from `frame` unchecked, so the frame must come from a successful ReadFrame
// at the same `at`.
bool ReadChecked(RecordReader& reader, int64_t at, const Frame& frame,
                 std::vector<uint8_t>& payload) {
  payload.resize(static_cast<size_t>(frame.Payload));
  FrameTail tail;
  return reader.Read(at + kHeadBytes, payload.data(), frame.Payload) &&
         ReadPart(reader, at + kHeadBytes + frame.Payload, tail) &&
         Checksum(frame.Type, payload) == tail.Checksum;
}

Status ReadPiece(const std::string& entryPath, RecordReader& entryFile, const JournalPiece& piece,
                 std::vector<uint8_t>& record, std::span<const uint8_t>& bytes) {
  const auto size = static_cast<size_t>(piece.RecordSize);
  // A smaller size would make the payload size below negative, and huge once cast to size_t.
  if (piece.RecordSize < kRecordBytes) return JournalReadFailure(entryPath);
  const uint8_t* whole = entryFile.View(piece.RecordAt, piece.RecordSize);
  // View also gives null when the file cannot be read; the Read below then decides whether the
  // piece fails.
  if (whole == nullptr) {                           // larger than the window: read into the buffer
    if (record.size() < size) record.resize(size);  // grown, never shrunk: filled once
    if (!entryFile.Read(piece.RecordAt, record.data(), piece.RecordSize)) {
      return JournalReadFailure(entryPath);
    }
    whole = record.data();
  }
  const auto payloadSize = static_cast<size_t>(piece.RecordSize - kRecordBytes);
  const std::span<const uint8_t> payload(whole + kHeadBytes, payloadSize);
  FrameHead head;
  FrameTail tail;
  if (!DecodeFields(std::span<const uint8_t>(whole, kHeadBytes), head) ||
      !DecodeFields(std::span<const uint8_t>(whole + kHeadBytes + payloadSize, kTailBytes), tail) ||
      head.Payload != payloadSize || tail.Payload != payloadSize ||
      Checksum(head.Type, payload) != tail.Checksum) {
    return JournalReadFailure(entryPath);
  }
  // The record must be the piece's kind, of the piece's file, offset and length.
  if (piece.Translated) {
    TranslatedRecord read;
    if (head.Type != kTranslatedRecord || !DecodeFields(payload, read)) {
      return JournalReadFailure(entryPath);
    }
    bytes = read.Kept;
  } else {
    BeforeRecord read;  // an after record has the same fields
    if ((head.Type != kBeforeRecord && head.Type != kAfterRecord) || !DecodeFields(payload, read)) {
      return JournalReadFailure(entryPath);
    }
    bytes = read.Bytes;
  }
  if (piece.Translated && !Translation::Fits(piece.Offset, piece.Length, bytes)) {
    return JournalReadFailure(entryPath);
  }
  return Status::Ok();
}

Status ReadPiece(const std::string& entryPath, RecordReader& entryFile, const JournalPiece& piece,
                 std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> record;
  std::span<const uint8_t> payload;
  // `payload` may point into `record` or the reader's window, so it is copied out before either
  // changes. On failure `bytes` keeps what it held.
  if (Status read = ReadPiece(entryPath, entryFile, piece, record, payload); !read) return read;
  bytes.assign(payload.begin(), payload.end());
  return Status::Ok();
}

}  // namespace vorl::records
