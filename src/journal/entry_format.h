#pragma once

// The file format of a journal entry: records, their checksums, the record writer, and the
// windowed reader that reads records back and checks a piece's record whole.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl::entry_format {

// An entry's file is a sequence of records: type (u32), payload size (u64), payload, checksum
// (u64, the hash of the type, size and payload), and the payload size again (u64), so that the
// file can be read from its end back. Records are only ever appended, but for the seal, which is
// rewritten once in place; a record cut short by a crash fails its checksum and ends the entry
// where it began.
//
// Version 2 (this one) starts with a header record and the seal. Version 1 began with a begin
// record (type 1: kind, time, description) and had neither; its entries are listed, not applied.
enum RecordType : uint32_t {
  kOldBeginRecord = 1,  // version 1 only
  // number (u8), role (u8: 0 the library, 1 its index), former length (i64), absolute path
  kFileRecord = 2,
  kBeforeRecord = 3,  // file number (u8), offset (i64), the bytes an edit replaced
  kDoneRecord = 4,    // count (u32), then per file: number (u8), length, hash before, hash after
  kAfterRecord = 5,   // file number (u8), offset (i64), the bytes an edit wrote or appended
  // the state an undo, redo or restore enters (u8), then, when the library's writes before it were
  // not flushed, the boot they were made in (1 to kMaxBootBytes bytes)
  kMarkRecord = 6,
  kTableRecord = 7,  // the table the translated stretches noted next go through (256 bytes)
  // file number (u8), offset (i64), table number (u32), length (i64), then what Translation keeps
  kTranslatedRecord = 8,
  // version (u32), kind (u8), time (i64), the library's key (u16 size, bytes), description
  kHeaderRecord = 9,
  // the entry's length when its edit was done (i64); 0 until then. Written as the second record
  // when the entry is begun and rewritten in place once the done record is on disk, so that an
  // entry cut short afterwards is told from an edit a crash cut short.
  kSealRecord = 10,
  // no payload: ends each batch of records the recorder flushes, so that a record found damaged
  // before it is told from the torn end of a batch a crash cut short
  kFlushRecord = 11,
};
inline constexpr uint32_t kFormatVersion = 2;
inline constexpr int64_t kHeadBytes = 12;
inline constexpr int64_t kTailBytes = 16;                         // checksum and payload size
inline constexpr int64_t kRecordBytes = kHeadBytes + kTailBytes;  // a record but for its payload
inline constexpr int64_t kPieceHeadBytes = 9;  // file number and offset before a piece's bytes
inline constexpr int64_t kTranslatedHeadBytes = 21;
inline constexpr int64_t kSealBytes = kRecordBytes + 8;
// Records other than pieces are small: one larger than this is damage, never read.
inline constexpr int64_t kMaxSmallRecordBytes = int64_t{1} << 16;
inline constexpr int64_t kMaxRecordBytes = int64_t{1} << 32;
inline constexpr int64_t kCopyBytes = int64_t{1} << 20;
inline constexpr int64_t kWriteBatchBytes = int64_t{8} << 20;
inline constexpr const char* kEntrySuffix = ".edit";
inline constexpr const char* kDamagedSuffix = ".damaged";
// The roles of the files an entry changed.
inline constexpr uint8_t kLibraryRole = 0;
inline constexpr uint8_t kIndexRole = 1;

inline constexpr size_t kMaxBootBytes = 64;

void Put(std::vector<uint8_t>& out, const void* data, size_t size);

// A mark's payload: the state, then the boot when unsettled (empty: settled).
std::vector<uint8_t> MarkPayload(EntryState state, const std::string& unsettledBoot);
// Reads a mark's payload; false when it is not one a mark may hold: after an edit was done, one
// of done, undoing, undone or redoing; before (`done` false), rolled back only.
bool ReadMark(std::span<const uint8_t> payload, bool done, EntryState& state,
              std::string& unsettledBoot);

uint64_t Checksum(uint32_t type, std::span<const uint8_t> payload1,
                  std::span<const uint8_t> payload2 = {});

// Appends a record whose payload is `prefix` followed by `bytes`; returns where it starts.
int64_t AppendRecord(std::vector<uint8_t>& out, int64_t fileAt, uint32_t type,
                     std::span<const uint8_t> prefix, std::span<const uint8_t> bytes = {});

std::vector<uint8_t> PiecePrefix(uint8_t file, int64_t offset);

// The seal record with the given done length.
std::vector<uint8_t> SealRecord(int64_t doneEnd);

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

// Reads a piece's record whole and checks it; `bytes` gets the piece's bytes.
Status ReadPiece(const std::string& entryPath, RecordReader& entryFile, const JournalPiece& piece,
                 std::vector<uint8_t>& bytes);
// The same, `bytes` being the piece's bytes where they are: in the reader's window when the
// record fits in it, else in `record`, a buffer kept from one piece to the next (grown, never
// shrunk). Valid until the next read through `entryFile`.
Status ReadPiece(const std::string& entryPath, RecordReader& entryFile, const JournalPiece& piece,
                 std::vector<uint8_t>& record, std::span<const uint8_t>& bytes);

}  // namespace vorl::entry_format
