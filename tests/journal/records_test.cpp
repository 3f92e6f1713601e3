// Each record of a journal entry through its codec: every type written with edge values gives the
// bytes the format holds, reads back as it was and writes again to the same bytes; a payload cut
// short, grown, or holding a damaged length or count is refused, and read without a huge
// allocation; and a record's frame (its size, tail and checksum) is checked before its payload is
// trusted.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "journal/records/record_frame.h"
#include "journal/records/records.h"
#include "journal/translated_bytes.h"
#include "support/temp_dir.h"

namespace vorl::test {
namespace {

using namespace records;

// "01 02 ff" to bytes; text between quotes ("'ab'") as its characters.
Bytes Hex(const std::string& text) {
  Bytes bytes;
  for (size_t at = 0; at < text.size();) {
    if (text[at] == ' ') {
      ++at;
    } else if (text[at] == '\'') {
      const size_t end = text.find('\'', at + 1);
      bytes.insert(bytes.end(), text.begin() + static_cast<long>(at) + 1,
                   text.begin() + static_cast<long>(end));
      at = end + 1;
    } else {
      bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(at, 2), nullptr, 16)));
      at += 2;
    }
  }
  return bytes;
}

const Bytes& Stretch() {
  static const Bytes bytes = {0, 1, 0x7F, 0x80, 0xFF};
  return bytes;
}

std::array<uint8_t, 256> Reversed() {
  std::array<uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) table[static_cast<size_t>(v)] = static_cast<uint8_t>(255 - v);
  return table;
}

struct RecordCase {
  const char* Name;
  AnyRecord Record;
  std::string Payload;  // as the format holds it
  // Whether the payload a byte shorter, or a byte longer, is still a record of the type (its last
  // field takes what is left), or damage.
  bool ShorterIsOne;
  bool LongerIsOne;
};

std::vector<RecordCase> Cases() {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const std::array<uint8_t, 256> reversed = Reversed();
  std::string reversedHex;
  for (const uint8_t v : reversed) {
    static const char kDigits[] = "0123456789abcdef";
    reversedHex += std::string{kDigits[v >> 4], kDigits[v & 15], ' '};
  }
  return {
      {"header", HeaderRecord{2, EditKind::Merge, kMax, "801-2a-0", "Merge of other.wil"},
       "02 00 00 00 04 ff ff ff ff ff ff ff 7f 08 00 '801-2a-0' 'Merge of other.wil'", true, true},
      {"header, empty", HeaderRecord{2, EditKind::Placement, kMin, "", ""},
       "02 00 00 00 01 00 00 00 00 00 00 00 80 00 00", false, true},
      {"seal, not done", SealRecord{0}, "00 00 00 00 00 00 00 00", false, false},
      {"seal, done", SealRecord{kMax}, "ff ff ff ff ff ff ff 7f", false, false},
      {"file, the library", FileRecord{0, kLibraryRole, 0, "/l/lib.wil"},
       "00 00 00 00 00 00 00 00 00 00 '/l/lib.wil'", true, true},
      {"file, the index", FileRecord{255, kIndexRole, kMax, ""}, "ff 01 ff ff ff ff ff ff ff 7f",
       false, true},
      {"before", BeforeRecord{{1, 0x0102030405060708}, Stretch()},
       "01 08 07 06 05 04 03 02 01 00 01 7f 80 ff", true, true},
      {"before, no bytes", BeforeRecord{{0, 0}, {}}, "00 00 00 00 00 00 00 00 00", false, true},
      {"after", AfterRecord{{255, kMax}, Stretch()}, "ff ff ff ff ff ff ff ff 7f 00 01 7f 80 ff",
       true, true},
      {"table", TableRecord{reversed}, reversedHex, false, false},
      {"translated", TranslatedRecord{{1, 512, 0xFFFFFFFF, kMax}, Stretch()},
       "01 00 02 00 00 00 00 00 00 ff ff ff ff ff ff ff ff ff ff ff 7f 00 01 7f 80 ff", true, true},
      {"done, no file", DoneRecord{}, "00 00 00 00", false, false},
      {"done, two files", DoneRecord{{{0, 5, 0x1122334455667788, 0}, {1, kMax, 0, ~uint64_t{0}}}},
       "02 00 00 00"
       " 00 05 00 00 00 00 00 00 00 88 77 66 55 44 33 22 11 00 00 00 00 00 00 00 00"
       " 01 ff ff ff ff ff ff ff 7f 00 00 00 00 00 00 00 00 ff ff ff ff ff ff ff ff",
       false, false},
      {"mark, settled", MarkRecord{EntryState::Undone, ""}, "03", false, true},
      {"mark, unsettled", MarkRecord{EntryState::RolledBack, std::string(64, 'b')},
       "05 '" + std::string(64, 'b') + "'", true, false},
      {"flush", FlushRecord{}, "", false, false},
  };
}

Bytes Encoded(const AnyRecord& record) {
  Bytes out;
  EncodePayload(record, out);
  return out;
}

TEST(JournalRecords, EachTypeWritesTheFormatsBytesAndReadsThemBack) {
  for (const RecordCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const Bytes expected = Hex(c.Payload);
    EXPECT_EQ(Encoded(c.Record), expected);
    AnyRecord read;
    ASSERT_TRUE(DecodeRecord(TypeOf(c.Record), expected, read));
    EXPECT_EQ(read.index(), c.Record.index());
    EXPECT_EQ(Encoded(read), expected);  // every field read as written
  }
}

TEST(JournalRecords, APayloadCutShortOrGrownIsNotTheRecord) {
  for (const RecordCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const uint32_t type = TypeOf(c.Record);
    Bytes payload = Hex(c.Payload);
    AnyRecord read;
    if (!payload.empty()) {
      const Bytes shorter(payload.begin(), payload.end() - 1);
      EXPECT_EQ(DecodeRecord(type, shorter, read), c.ShorterIsOne) << "one byte less";
    }
    payload.push_back(0x41);
    EXPECT_EQ(DecodeRecord(type, payload, read), c.LongerIsOne) << "one byte more";
  }
  // Each field the rest does not take is missing in a payload cut short before it.
  AnyRecord read;
  for (const auto& [type, payload] : std::vector<std::pair<uint32_t, std::string>>{
           {kHeaderRecord, "02 00 00 00 01 00 00 00 00 00 00 00 00 00"},
           {kFileRecord, "00 00 00 00 00 00 00 00 00"},
           {kBeforeRecord, "00 00 00 00 00 00 00 00"},
           {kTranslatedRecord, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
           {kMarkRecord, ""}}) {
    SCOPED_TRACE(type);
    EXPECT_FALSE(DecodeRecord(type, Hex(payload), read));
  }
}

// A length or count read from a damaged payload is held against the bytes that are there before
// anything is made for it.
TEST(JournalRecords, ADamagedLengthOrCountIsDamageNotAnAllocation) {
  AnyRecord read;
  // A done record counting four thousand million files, and its payload of one.
  EXPECT_FALSE(DecodeRecord(kDoneRecord,
                            Hex("ff ff ff ff 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                                "00 00 00 00 00 00 00 00"),
                            read));
  Bytes twoCountedOneThere = Hex("02 00 00 00");
  twoCountedOneThere.resize(twoCountedOneThere.size() + 25);
  EXPECT_FALSE(DecodeRecord(kDoneRecord, twoCountedOneThere, read));
  // A header whose key is longer than the payload.
  EXPECT_FALSE(
      DecodeRecord(kHeaderRecord, Hex("02 00 00 00 01 00 00 00 00 00 00 00 00 ff ff 'k'"), read));
  // A mark whose boot is longer than a boot may be.
  Bytes longBoot = Hex("01");
  longBoot.resize(1 + 65, 'b');
  EXPECT_FALSE(DecodeRecord(kMarkRecord, longBoot, read));
  // Not a type of this version: the begin record of version 1, none, one after the last.
  for (const uint32_t type : {uint32_t{kOldBeginRecord}, uint32_t{0}, uint32_t{kFlushRecord + 1}}) {
    EXPECT_FALSE(DecodeRecord(type, Bytes{}, read)) << type;
  }
}

// Records framed one after another in a file, as an entry holds them.
class Framed {
 public:
  void Add(const AnyRecord& record) {
    Starts.push_back(static_cast<int64_t>(Data.size()));
    AppendRecord(Data, 0, TypeOf(record), Encoded(record));
  }
  bool ReadAll(const TempDir& dir, std::vector<Frame>& frames) const {
    WriteFileBytes(dir.File("entry"), Data);
    FileStream file;
    if (!file.Open(dir.File("entry"), FileMode::Read)) return false;
    RecordReader reader(file);
    std::vector<uint8_t> payload;
    for (int64_t at = 0; at < static_cast<int64_t>(Data.size());) {
      Frame frame;
      if (!ReadFrame(reader, at, file.Size(), frame)) return false;
      if (!IsPiece(frame.Type) && !ReadChecked(reader, at, frame, payload)) return false;
      frames.push_back(frame);
      at += frame.Size();
    }
    return true;
  }

  Bytes Data;
  std::vector<int64_t> Starts;  // where each record begins
};

TEST(JournalRecords, FramesReadBackInOrderWithTheirPiecesHeads) {
  const TempDir dir;
  Framed framed;
  for (const RecordCase& c : Cases()) framed.Add(c.Record);
  std::vector<Frame> frames;
  ASSERT_TRUE(framed.ReadAll(dir, frames));
  const std::vector<RecordCase> cases = Cases();
  ASSERT_EQ(frames.size(), cases.size());
  for (size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(cases[n].Name);
    EXPECT_EQ(frames[n].Type, TypeOf(cases[n].Record));
    EXPECT_EQ(frames[n].Payload, static_cast<int64_t>(Hex(cases[n].Payload).size()));
    if (const auto* before = std::get_if<BeforeRecord>(&cases[n].Record)) {
      PieceHead head;
      ASSERT_TRUE(frames[n].PieceHeadOf(head));
      EXPECT_EQ(head.File, before->Head.File);
      EXPECT_EQ(head.Offset, before->Head.Offset);
    }
    if (const auto* translated = std::get_if<TranslatedRecord>(&cases[n].Record)) {
      TranslatedHead head;
      ASSERT_TRUE(frames[n].TranslatedHeadOf(head));
      EXPECT_EQ(head.Length, translated->Head.Length);
      EXPECT_EQ(head.Table, translated->Head.Table);
    }
  }
}

// What a crash or a damaged disk leaves, each read as no record (never as a huge one).
TEST(JournalRecords, ADamagedFrameIsNoRecord) {
  struct Damage {
    const char* Name;
    void (*Apply)(Bytes& record);
  };
  const Damage damages[] = {
      {"cut short", [](Bytes& r) { r.pop_back(); }},
      {"a size of a terabyte", [](Bytes& r) { r[4 + 5] = 1; }},
      {"a size of all ones", [](Bytes& r) { std::fill(r.begin() + 4, r.begin() + 12, 0xFF); }},
      {"tail size not the head's", [](Bytes& r) { r.back() ^= 1; }},
      {"a payload byte flipped", [](Bytes& r) { r[kHeadBytes] ^= 0x10; }},
      {"the checksum flipped", [](Bytes& r) { r[r.size() - kTailBytes] ^= 1; }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.Name);
    const TempDir dir;
    Framed framed;
    framed.Add(FileRecord{0, kLibraryRole, 7, "/l/lib.wil"});
    damage.Apply(framed.Data);
    std::vector<Frame> frames;
    EXPECT_FALSE(framed.ReadAll(dir, frames));
  }
  // A small record's type with a payload larger than a small record may be: not read at all.
  const TempDir dir;
  Framed large;
  large.Add(FileRecord{0, kLibraryRole, 7, std::string(kMaxSmallRecordBytes + 1, 'p')});
  std::vector<Frame> frames;
  EXPECT_FALSE(large.ReadAll(dir, frames));
}

// A piece's record is read whole when it is applied: it must be whole, of the piece's kind, and
// (a translated stretch's) fit the stretch.
TEST(JournalRecords, APieceIsReadOnlyFromAWholeRecordOfItsKind) {
  const TempDir dir;
  const std::array<uint8_t, 256> table = Reversed();
  const Translation translation(table);
  const Bytes stretch(700, 9);
  Bytes kept;
  translation.Encode(100, stretch, kept);
  Framed framed;
  framed.Add(BeforeRecord{{0, 40}, Stretch()});
  framed.Add(TranslatedRecord{{0, 100, 0, 700}, kept});
  WriteFileBytes(dir.File("entry"), framed.Data);
  FileStream file;
  ASSERT_TRUE(file.Open(dir.File("entry"), FileMode::Read));
  RecordReader reader(file, RecordReader::kPieceWindowBytes);
  const auto size = [&framed](size_t n) {
    const int64_t end = n + 1 < framed.Starts.size() ? framed.Starts[n + 1]
                                                     : static_cast<int64_t>(framed.Data.size());
    return end - framed.Starts[n];
  };
  const JournalPiece before{0, 40, 5, framed.Starts[0], size(0)};
  const JournalPiece stretchPiece{0, 100, 700, framed.Starts[1], size(1), true, 0};
  Bytes bytes;
  ASSERT_TRUE(ReadPiece("entry", reader, before, bytes));
  EXPECT_EQ(bytes, Stretch());
  ASSERT_TRUE(ReadPiece("entry", reader, stretchPiece, bytes));
  EXPECT_EQ(bytes, kept);

  JournalPiece asTranslated = before;  // a plain record read as a translated stretch's
  asTranslated.Translated = true;
  EXPECT_FALSE(ReadPiece("entry", reader, asTranslated, bytes));
  JournalPiece asPlain = stretchPiece;
  asPlain.Translated = false;
  EXPECT_FALSE(ReadPiece("entry", reader, asPlain, bytes));
  JournalPiece longer = stretchPiece;  // what is kept does not fit a longer stretch
  longer.Length = 1400;
  EXPECT_FALSE(ReadPiece("entry", reader, longer, bytes));
  JournalPiece cut = before;  // the record's size not the one it has
  cut.RecordSize -= 1;
  EXPECT_FALSE(ReadPiece("entry", reader, cut, bytes));
}

}  // namespace
}  // namespace vorl::test
