#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vorl {

// The two sides of an edit: the bytes as it found them, and as it left them.
enum class EditSide { Before, After };

// What the journal keeps of a stretch of bytes rewritten through a 256-entry table (a Colour
// Replace): not the bytes themselves, but enough to tell, for each sector of the stretch, which
// side of the rewrite it is on, and to bring it to either side.
//
// A byte the table leaves with a value that only one value maps to is translated back through the
// table's inverse; only the former values of the other bytes are kept, in order. So a table that
// only permutes values keeps no bytes at all, and one that replaces colour a with colour b keeps
// one byte for each pixel that was a or b.
//
// The stretch is cut into units at every multiple of 512 bytes of the file, the disk's sector: a
// crash leaves each unit whole on one side. For each unit the record holds a hash of its former
// bytes, a hash of its new bytes and how many former bytes it keeps. A unit whose bytes hash to the
// former hash is before the rewrite; one whose bytes hash to the new hash, and whose translation
// back hashes to the former hash, is after; a unit that is neither was changed by something else
// and is left alone. Records written before the new hash was kept hold only the former one, and
// are read as well: a unit is after when its translation back hashes to it.
//
// Where that would take as much room as the stretch (a mapping that merges most values), the
// record holds the former bytes instead: a unit is before the rewrite when it holds them, after
// when it holds their translation.
class Translation {
 public:
  explicit Translation(std::span<const uint8_t, 256> table);

  const std::array<uint8_t, 256>& Table() const { return FTable; }

  // The record of `before`, the stretch at file offset `offset` as it is before the rewrite,
  // appended to `out`: 2, then a hash of the former bytes per unit (u64), a hash of the new bytes
  // per unit (u64), a kept count per unit (u16) and the kept bytes; or, when that is no shorter
  // than the stretch, 1 and the former bytes. (0, read but no longer written: as 2 without the
  // hashes of the new bytes.) `after`, when given, is `before` translated (the caller has it
  // already).
  void Encode(int64_t offset, std::span<const uint8_t> before, std::vector<uint8_t>& out,
              std::span<const uint8_t> after = {}) const;

  // Checks that `record` is one that Encode could have written for a stretch at `offset` of
  // `length` bytes.
  static bool Fits(int64_t offset, int64_t length, std::span<const uint8_t> record);
  // The fewest bytes a record of such a stretch takes: a record shorter than this cannot be one,
  // told before its bytes are read (so that no damaged length has a stretch read for it).
  static int64_t LeastRecordBytes(int64_t offset, int64_t length);

  using Side = EditSide;
  // Brings `bytes` (the stretch as the file holds it now, at `offset`) to `side`, unit by unit;
  // `changed` tells whether any byte was changed. False, with `bytes` as it may be half way, when a
  // unit is on neither side. `record` must fit (Fits).
  bool Bring(int64_t offset, std::span<uint8_t> bytes, std::span<const uint8_t> record, Side side,
             bool& changed) const;

  // Whether every unit of `bytes` (the stretch as the file holds it now) is on one side of the
  // rewrite, or with `strict` on `side`, changing nothing: a check before anything is written. A
  // record that holds both hashes is checked by hashing alone. `record` must fit (Fits).
  bool Holds(int64_t offset, std::span<const uint8_t> bytes, std::span<const uint8_t> record,
             bool strict, Side side) const;

 private:
  void EncodeSectors(int64_t offset, std::span<const uint8_t> before,
                     std::span<const uint8_t> after, std::vector<uint8_t>& out) const;
  static bool FitsSectors(int64_t offset, int64_t length, std::span<const uint8_t> record,
                          int64_t hashesPerUnit);
  bool BringSectors(int64_t offset, std::span<uint8_t> bytes, std::span<const uint8_t> record,
                    bool bothSides, Side side, bool& changed) const;

  std::array<uint8_t, 256> FTable{};
  std::array<uint16_t, 256> FSources{};  // how many values the table maps to each value
  std::array<uint8_t, 256> FInverse{};   // the one value that maps to it, when there is one
  std::array<bool, 256> FKept{};         // values whose former value cannot be told from the new
  // Of each value a byte may hold after the rewrite: the one value that maps to it (low byte), or
  // kNoSource when none does, or kAmbiguous when several do (its former value is kept).
  static constexpr uint16_t kNoSource = 0x100;
  static constexpr uint16_t kAmbiguous = 0x200;
  std::array<uint16_t, 256> FBack{};
  std::vector<uint8_t> FAmbiguousValues;  // the values of FBack that are kAmbiguous, listed
  std::vector<uint8_t> FKeptValues;       // the same, listed
  // 0xFF for each value FKept marks, and for each value FBack says is ambiguous; else 0: the
  // lookups of a whole block of bytes at once.
  std::array<uint8_t, 256> FKeptFlags{};
  std::array<uint8_t, 256> FAmbiguousFlags{};
  mutable std::vector<uint8_t> FScratch;  // the kept bytes of the stretch Encode is at
  mutable std::vector<uint8_t> FCheck;    // the stretch Holds brings, in the older forms

  // Copies the bytes of `bytes` that are kept to `out` (room for `size` + 64: it may write past
  // the last one), in order; returns how many. Not for a table that keeps every value (Encode
  // keeps the whole stretch then).
  size_t Keep(const uint8_t* bytes, size_t size, uint8_t* out) const;
  // Puts the kept former values (`count` of them from `kept`) in `former` where `now` holds an
  // ambiguous value, in order, each checked to map to it; `used` counts those put. False when
  // they run out or one does not fit.
  bool FillAmbiguous(const uint8_t* now, size_t size, const uint8_t* kept, size_t count,
                     uint8_t* former, size_t& used) const;
};

}  // namespace vorl
