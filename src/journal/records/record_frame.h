#pragma once

// How each record of an entry's file is framed, and the windowed reader that reads records back.
//
// A record is its head (type, payload size), its payload (records.h), then its tail (a checksum
// of the head and payload, and the payload size again), so that the file can be read from its end
// back. Records are only ever appended, but for the seal, which is rewritten once in place; a
// record cut short by a crash fails its checksum and ends the entry where it began.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "journal/journal_entry.h"
#include "journal/records/record_fields.h"
#include "journal/records/records.h"
#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl::records {

struct FrameHead {
  uint32_t Type = 0;
  uint64_t Payload = 0;  // its size

  template <typename Self, typename Fields>
  static constexpr void Describe(Self& r, Fields& f) {
    f(r.Type);
    f(r.Payload);
  }
};

struct FrameTail {
  uint64_t Checksum = 0;  // of the head and the payload
  uint64_t Payload = 0;   // its size again

  template <typename Self, typename Fields>
  static constexpr void Describe(Self& r, Fields& f) {
    f(r.Checksum);
    f(r.Payload);
  }
};

inline constexpr int64_t kHeadBytes = LeastBytes<FrameHead>();
inline constexpr int64_t kTailBytes = LeastBytes<FrameTail>();
inline constexpr int64_t kRecordBytes = kHeadBytes + kTailBytes;  // a record but for its payload
// Records other than pieces are small: one larger than this is damage, never read.
inline constexpr int64_t kMaxSmallRecordBytes = int64_t{1} << 16;
inline constexpr int64_t kMaxRecordBytes = int64_t{1} << 32;

// Whether records of the type hold bytes of a file (and may be large).
bool IsPiece(uint32_t type);

uint64_t Checksum(uint32_t type, std::span<const uint8_t> payload);

// Builds one record at the end of `out`: the head at once, then the payload as the caller appends
// it to `out` (in place, however large), then End.
class RecordBuilder {
 public:
  RecordBuilder(std::vector<uint8_t>& out, uint32_t type);
  // Fills in the payload's size and appends the tail; returns the record's size.
  int64_t End();

 private:
  std::vector<uint8_t>& FOut;
  uint32_t FType;
  size_t FAt;
};

// Appends `record`, framed, to `out`, which starts at `fileAt` in the entry's file; returns where
// the record starts in the file.
template <typename Record>
int64_t AppendRecord(std::vector<uint8_t>& out, int64_t fileAt, const Record& record) {
  const int64_t at = fileAt + static_cast<int64_t>(out.size());
  RecordBuilder builder(out, Record::kType);
  EncodeFields(record, out);
  builder.End();
  return at;
}
// The same of a record of any type of this version.
int64_t AppendRecord(std::vector<uint8_t>& out, int64_t fileAt, const AnyRecord& record);
// The same of a payload already encoded, of any type.
int64_t AppendRecord(std::vector<uint8_t>& out, int64_t fileAt, uint32_t type,
                     std::span<const uint8_t> payload);

// The whole of one record, framed, in one buffer (the seal, rewritten in place).
template <typename Record>
std::vector<uint8_t> FramedRecord(const Record& record) {
  std::vector<uint8_t> out;
  AppendRecord(out, 0, record);
  return out;
}

Status JournalReadFailure(const std::string& path);

// Reads an entry's file through a window of 64 KiB: an entry may hold tens of thousands of small
// records (a Colour Replace notes one per image), read one after another, forward when the entry
// is parsed or redone and backward when it is undone. A larger window would be read again and again
// by a parse, which reads only the ends of each record, over records of a megabyte.
//
// An undo, redo or restore reads whole pieces one after another, and gives a larger window
// (kPieceWindowBytes): fewer reads, and a piece within it is looked at where it is (View) instead
// of being copied out.
class RecordReader {
 public:
  static constexpr int64_t kPieceWindowBytes = int64_t{1} << 20;
  explicit RecordReader(FileStream& file, int64_t windowBytes = int64_t{64} << 10)
      : FFile(file), FWindowBytes(windowBytes) {}

  bool Read(int64_t at, uint8_t* out, int64_t count);
  // The `count` bytes at `at` inside the window, read into it as Read does: valid until the next
  // Read or View. Null when they do not fit in the window or cannot be read.
  const uint8_t* View(int64_t at, int64_t count);

 private:
  FileStream& FFile;
  const int64_t FWindowBytes;
  std::vector<uint8_t> FWindow;
  int64_t FAt = 0;
  int64_t FSize = 0;
};

// Reads the fields of `part` (of fixed fields only: a frame's head or tail) from the file at `at`.
template <typename Part>
bool ReadPart(RecordReader& reader, int64_t at, Part& part) {
  uint8_t bytes[LeastBytes<Part>()];
  return reader.Read(at, bytes, sizeof bytes) &&
         DecodeFields(std::span<const uint8_t>(bytes, sizeof bytes), part);
}

// One record's frame as read at `at`: its type and payload size, when the head and the tail agree
// and it lies inside the file. A piece's first payload bytes (its head: the file, offset and the
// like) are read with the frame's head: read after the tail, they would send the reader back to
// where it just was, once per record that crosses the end of its window.
struct Frame {
  uint32_t Type = 0;
  int64_t Payload = 0;
  uint8_t Lead[std::max(kPieceHeadBytes, kTranslatedHeadBytes)] = {};
  int64_t Size() const { return kRecordBytes + Payload; }
  // The piece head in Lead (false when the payload is too short to hold one).
  bool PieceHeadOf(PieceHead& head) const;
  bool TranslatedHeadOf(TranslatedHead& head) const;
};
bool ReadFrame(RecordReader& reader, int64_t at, int64_t fileSize, Frame& frame);
// Reads the payload of the (small) record whose frame is at `at` and checks its checksum.
bool ReadChecked(RecordReader& reader, int64_t at, const Frame& frame,
                 std::vector<uint8_t>& payload);

// Reads a piece's record whole and checks it; `bytes` gets the piece's bytes (of a translated
// stretch: what Translation keeps, checked to fit the stretch).
Status ReadPiece(const std::string& entryPath, RecordReader& entryFile, const JournalPiece& piece,
                 std::vector<uint8_t>& bytes);
// The same, `bytes` being the piece's bytes where they are: in the reader's window when the
// record fits in it, else in `record`, a buffer kept from one piece to the next (grown, never
// shrunk). Valid until the next read through `entryFile`.
Status ReadPiece(const std::string& entryPath, RecordReader& entryFile, const JournalPiece& piece,
                 std::vector<uint8_t>& record, std::span<const uint8_t>& bytes);

}  // namespace vorl::records
