// What the journal keeps of a stretch rewritten through a table: it brings the stretch back to
// either side of the rewrite exactly, also when a crash left some sectors on one side and some on
// the other; it keeps no byte that the table's inverse can tell; and it refuses bytes that are on
// neither side.
#include "journal/translated_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <vector>

namespace vorl::test {
namespace {

using Table = std::array<uint8_t, 256>;

Table TableOf(const std::function<uint8_t(uint8_t)>& map) {
  Table table{};
  for (int v = 0; v < 256; ++v) table[static_cast<size_t>(v)] = map(static_cast<uint8_t>(v));
  return table;
}

struct TableCase {
  const char* Name;
  Table Map;
  // Whether a former byte must be kept: its new value is also the new value of another.
  std::function<bool(uint8_t)> Kept;
};

// `pairs` pairs of neighbouring colours each merged into the second (1 and 2 into 2, 4 and 5 into
// 5, ...): as many values that several values map to, each found by its own comparison.
TableCase PairsMerged(const char* name, int pairs) {
  const auto paired = [pairs](uint8_t v) { return v >= 1 && v < 1 + 3 * pairs && v % 3 != 0; };
  return {name,
          TableOf([paired](uint8_t v) { return v % 3 == 1 && paired(v) ? uint8_t(v + 1) : v; }),
          paired};
}

std::vector<TableCase> Cases() {
  return {
      PairsMerged("two pairs of colours merged", 2),
      PairsMerged("three pairs of colours merged", 3),
      PairsMerged("four pairs of colours merged", 4),
      PairsMerged("nine pairs of colours merged", 9),
      {"every value to another", TableOf([](uint8_t v) { return static_cast<uint8_t>(255 - v); }),
       [](uint8_t) { return false; }},
      {"one colour to another", TableOf([](uint8_t v) { return v == 5 ? uint8_t{9} : v; }),
       [](uint8_t v) { return v == 5 || v == 9; }},
      {"two colours swapped, a third merged", TableOf([](uint8_t v) -> uint8_t {
         if (v == 1) return 2;
         if (v == 2) return 1;
         return v == 3 ? uint8_t{4} : v;
       }),
       [](uint8_t v) { return v == 3 || v == 4; }},
      {"two colours to a third",
       TableOf([](uint8_t v) { return v == 1 || v == 2 ? uint8_t{3} : v; }),
       [](uint8_t v) { return v >= 1 && v <= 3; }},
      {"three colours to one",
       TableOf([](uint8_t v) { return v == 10 || v == 11 || v == 12 ? uint8_t{200} : v; }),
       [](uint8_t v) { return v == 10 || v == 11 || v == 12 || v == 200; }},
      {"sixteen values to each of sixteen",
       TableOf([](uint8_t v) { return static_cast<uint8_t>(v & 0xF0); }),
       [](uint8_t) { return true; }},
      {"the upper half to zero", TableOf([](uint8_t v) { return v >= 128 ? uint8_t{0} : v; }),
       [](uint8_t v) { return v == 0 || v >= 128; }},
  };
}

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() & 0xFF);
  return bytes;
}

std::vector<uint8_t> Translated(const Table& table, std::vector<uint8_t> bytes) {
  for (uint8_t& b : bytes) b = table[b];
  return bytes;
}

// Stretches that start and end inside sectors, and one on sector bounds.
struct Stretch {
  int64_t Offset;
  size_t Length;
};
constexpr Stretch kStretches[] = {{500, 1500}, {0, 1024}, {1037, 77}, {4096, 3000}};
constexpr size_t kUnitHeadBytes = 18;  // hash of the former bytes, hash of the new ones, count

size_t UnitCount(const Stretch& s) {
  return static_cast<size_t>((s.Offset + static_cast<int64_t>(s.Length) - 1) / 512 -
                             s.Offset / 512 + 1);
}

// The record as entries written before the hashes of the new bytes were kept hold it (form 0: a
// hash of the former bytes per unit, the counts, the kept bytes); none for the whole form.
std::vector<uint8_t> OlderForm(const std::vector<uint8_t>& record, size_t units) {
  if (record[0] != 2) return {};
  std::vector<uint8_t> older = {0};
  older.insert(older.end(), record.begin() + 1, record.begin() + 1 + static_cast<long>(8 * units));
  older.insert(older.end(), record.begin() + 1 + static_cast<long>(16 * units), record.end());
  return older;
}

class TranslatedBytes : public ::testing::TestWithParam<size_t> {
 protected:
  const TableCase& Case() const {
    static const std::vector<TableCase> cases = Cases();
    return cases[GetParam()];
  }
};

TEST_P(TranslatedBytes, BringsEverySectorToEitherSideExactly) {
  const Translation translation(Case().Map);
  for (const Stretch& s : kStretches) {
    SCOPED_TRACE(s.Offset);
    const std::vector<uint8_t> before = RandomBytes(s.Length, static_cast<uint32_t>(s.Offset + 1));
    const std::vector<uint8_t> after = Translated(Case().Map, before);
    std::vector<uint8_t> record;
    translation.Encode(s.Offset, before, record);
    ASSERT_TRUE(Translation::Fits(s.Offset, static_cast<int64_t>(s.Length), record));
    std::vector<uint8_t> given;  // the same, told the new bytes instead of translating them
    translation.Encode(s.Offset, before, given, after);
    EXPECT_EQ(given, record);

    // Hashes and kept values, or the former bytes when those are no shorter.
    size_t kept = 0;
    for (const uint8_t b : before) kept += Case().Kept(b) ? 1 : 0;
    EXPECT_EQ(record.size(), 1 + std::min(UnitCount(s) * kUnitHeadBytes + kept, s.Length));
    std::vector<std::vector<uint8_t>> forms = {record};
    if (std::vector<uint8_t> older = OlderForm(record, UnitCount(s)); !older.empty()) {
      ASSERT_TRUE(Translation::Fits(s.Offset, static_cast<int64_t>(s.Length), older));
      forms.push_back(older);
    }

    // Sectors left on alternate sides, as a crash in the middle may leave them; and each side.
    std::vector<uint8_t> mixed = after;
    for (int64_t at = s.Offset; at < s.Offset + static_cast<int64_t>(s.Length);
         at = (at / 512 + 1) * 512) {
      if ((at / 512) % 2 == 0) continue;
      const auto from = static_cast<size_t>(at - s.Offset);
      const size_t to = std::min(s.Length, static_cast<size_t>((at / 512 + 1) * 512 - s.Offset));
      std::copy(before.begin() + static_cast<long>(from), before.begin() + static_cast<long>(to),
                mixed.begin() + static_cast<long>(from));
    }
    for (const std::vector<uint8_t>& form : forms) {
      SCOPED_TRACE("form " + std::to_string(form[0]));
      for (const auto& [name, start] :
           {std::pair{"after", after}, std::pair{"before", before}, std::pair{"mixed", mixed}}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(translation.Holds(s.Offset, start, form, false, Translation::Side::Before));
        for (const auto side : {Translation::Side::Before, Translation::Side::After}) {
          std::vector<uint8_t> bytes = start;
          bool changed = false;
          ASSERT_TRUE(translation.Bring(s.Offset, bytes, form, side, changed));
          const std::vector<uint8_t>& wanted = side == Translation::Side::Before ? before : after;
          EXPECT_EQ(bytes, wanted);
          EXPECT_EQ(changed, start != wanted);
          // Wholly on that side: only when bringing it there changes nothing.
          EXPECT_EQ(translation.Holds(s.Offset, start, form, true, side), start == wanted);
        }
      }
    }
  }
}

TEST_P(TranslatedBytes, BytesOnNeitherSideAreRefused) {
  const Translation translation(Case().Map);
  const Stretch s = kStretches[0];
  const std::vector<uint8_t> before = RandomBytes(s.Length, 7);
  std::vector<uint8_t> record;
  translation.Encode(s.Offset, before, record);
  std::vector<std::vector<uint8_t>> forms = {record};
  if (std::vector<uint8_t> older = OlderForm(record, UnitCount(s)); !older.empty()) {
    forms.push_back(older);
  }
  for (const std::vector<uint8_t>& form : forms) {
    for (const size_t at : {size_t{0}, size_t{700}, s.Length - 1}) {
      SCOPED_TRACE(std::to_string(form[0]) + " " + std::to_string(at));
      std::vector<uint8_t> changed = Translated(Case().Map, before);
      changed[at] = static_cast<uint8_t>(changed[at] ^ 0x41);  // another program wrote here
      EXPECT_FALSE(translation.Holds(s.Offset, changed, form, false, Translation::Side::Before));
      for (const auto side : {Translation::Side::Before, Translation::Side::After}) {
        std::vector<uint8_t> bytes = changed;
        bool any = false;
        EXPECT_FALSE(translation.Bring(s.Offset, bytes, form, side, any));
        EXPECT_FALSE(translation.Holds(s.Offset, changed, form, true, side));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, TranslatedBytes, ::testing::Range<size_t>(0, Cases().size()),
                         [](const auto& info) {
                           std::string name = Cases()[info.param].Name;
                           for (char& c : name) {
                             if (c == ' ' || c == ',') c = '_';
                           }
                           return name;
                         });

TEST(TranslatedBytes, ARecordThatDoesNotFitItsStretchIsRejected) {
  const Translation translation(TableOf([](uint8_t v) { return v == 5 ? uint8_t{9} : v; }));
  std::vector<uint8_t> before(1500, 0);  // few bytes kept: hashes and kept values
  before[3] = 5;
  before[900] = 9;
  std::vector<uint8_t> record;
  translation.Encode(500, before, record);
  ASSERT_TRUE(Translation::Fits(500, 1500, record));
  EXPECT_FALSE(Translation::Fits(500, 1600, record));  // one sector more
  EXPECT_FALSE(Translation::Fits(0, 1500, record));    // other sectors
  std::vector<uint8_t> shorter(record.begin(), record.end() - 1);
  EXPECT_FALSE(Translation::Fits(500, 1500, shorter));
  std::vector<uint8_t> longer = record;
  longer.push_back(5);
  EXPECT_FALSE(Translation::Fits(500, 1500, longer));
  EXPECT_FALSE(Translation::Fits(500, 1500, {}));

  std::vector<uint8_t> whole;  // every byte kept: the former bytes themselves
  translation.Encode(500, std::vector<uint8_t>(1500, 5), whole);
  ASSERT_TRUE(Translation::Fits(500, 1500, whole));
  EXPECT_FALSE(Translation::Fits(500, 1501, whole));
  EXPECT_FALSE(Translation::Fits(500, 1499, whole));
  whole[0] = 7;  // no form
  EXPECT_FALSE(Translation::Fits(500, 1500, whole));
}

}  // namespace
}  // namespace vorl::test
