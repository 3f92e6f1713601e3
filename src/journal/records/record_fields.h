#pragma once

// The fields of a journal record, described once. Each record (and each part of one) lists its
// fields, in the order the file holds them, in a static member
//
//   template <typename Self, typename Fields>
//   static constexpr void Describe(Self& record, Fields& f);
//
// and that one list writes the fields (FieldWriter), reads them (FieldReader) and counts the
// bytes of their fixed part (LeastBytes): no offset is counted by hand, and the writer and the
// reader cannot drift apart. A field is
//
//   f(value)                      an integer, little-endian
//   f(part)                       a struct with a Describe of its own, its fields in place
//   f(bytes)                      a std::array<uint8_t, N>: N bytes as they are
//   f(As<uint8_t>(value))         an enum, stored as the given integer
//   f(Sized<uint16_t>(text))      a length of the given type, then that many bytes
//   f(Counted<uint32_t>(items))   a count of the given type, then each item's fields
//   f(Rest(text_or_span))         every byte left to the end of the payload (a span is a view of
//                                 them, not a copy), at most `max` when given
//
// A reader runs past nothing: a length or count larger than what is left is damage, found before
// anything is allocated for it, and a payload must be read to its last byte.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/little_endian.h"

namespace vorl::records {

// An enum (or any integer) stored as the integer type Stored.
template <std::integral Stored, typename Value>
struct AsField {
  Value& Ref;
};
template <std::integral Stored, typename Value>
constexpr AsField<Stored, Value> As(Value& value) {
  return {value};
}

// A length of type Size, then the bytes of a string.
template <std::integral Size, typename Text>
struct SizedField {
  Text& Ref;
};
template <std::integral Size, typename Text>
constexpr SizedField<Size, Text> Sized(Text& text) {
  return {text};
}

// A count of type Count, then the fields of each item of a vector.
template <std::integral Count, typename Items>
struct CountedField {
  Items& Ref;
};
template <std::integral Count, typename Items>
constexpr CountedField<Count, Items> Counted(Items& items) {
  return {items};
}

// The rest of the payload: a string (copied) or a span (a view of the payload's bytes).
template <typename Value>
struct RestField {
  Value& Ref;
  size_t Max;
};
template <typename Value>
constexpr RestField<Value> Rest(Value& value, size_t max = std::numeric_limits<size_t>::max()) {
  return {value, max};
}

// Counts the bytes of the fields whose size is fixed: the least a payload of the record takes.
struct FieldCounter {
  size_t Bytes = 0;

  template <std::integral T>
  constexpr void operator()(const T&) {
    Bytes += sizeof(T);
  }
  template <size_t N>
  constexpr void operator()(const std::array<uint8_t, N>&) {
    Bytes += N;
  }
  template <typename Part>
  requires requires(const Part& part, FieldCounter& f) { Part::Describe(part, f); }
  constexpr void operator()(const Part& part) { Part::Describe(part, *this); }
  template <std::integral Stored, typename Value>
  constexpr void operator()(AsField<Stored, Value>) {
    Bytes += sizeof(Stored);
  }
  template <std::integral Size, typename Text>
  constexpr void operator()(SizedField<Size, Text>) {
    Bytes += sizeof(Size);
  }
  template <std::integral Count, typename Items>
  constexpr void operator()(CountedField<Count, Items>) {
    Bytes += sizeof(Count);
  }
  template <typename Value>
  constexpr void operator()(RestField<Value>) {}
};

// The bytes of a record's (or part's) fixed fields.
template <typename Record>
constexpr size_t LeastBytes() {
  Record record{};
  FieldCounter counter;
  Record::Describe(record, counter);
  return counter.Bytes;
}

// Where a FieldWriter puts the bytes: at the end of a vector, or into a buffer the caller made
// room in (of a record's fixed fields: LeastBytes).
struct VectorSink {
  std::vector<uint8_t>& Out;
  void Put(const uint8_t* bytes, size_t size) { Out.insert(Out.end(), bytes, bytes + size); }
};
struct BufferSink {
  uint8_t* At;
  void Put(const uint8_t* bytes, size_t size) {
    if (size > 0) std::memcpy(At, bytes, size);
    At += size;
  }
};

// Writes fields.
template <typename Sink>
class FieldWriter {
 public:
  explicit FieldWriter(Sink sink) : FSink(sink) {}

  template <std::integral T>
  void operator()(const T& value) {
    uint8_t bytes[sizeof(T)];
    StoreLE(bytes, value);
    FSink.Put(bytes, sizeof(T));
  }
  template <size_t N>
  void operator()(const std::array<uint8_t, N>& bytes) {
    FSink.Put(bytes.data(), N);
  }
  template <typename Part>
  requires requires(const Part& part, FieldWriter& f) { Part::Describe(part, f); }
  void operator()(const Part& part) { Part::Describe(part, *this); }
  template <std::integral Stored, typename Value>
  void operator()(AsField<Stored, Value> field) {
    (*this)(static_cast<Stored>(field.Ref));
  }
  // A text longer than its length can say is cut to what it can.
  template <std::integral Size, typename Text>
  void operator()(SizedField<Size, Text> field) {
    const size_t size =
        std::min<size_t>(field.Ref.size(), static_cast<size_t>(std::numeric_limits<Size>::max()));
    (*this)(static_cast<Size>(size));
    FSink.Put(reinterpret_cast<const uint8_t*>(field.Ref.data()), size);
  }
  template <std::integral Count, typename Items>
  void operator()(CountedField<Count, Items> field) {
    (*this)(static_cast<Count>(field.Ref.size()));
    for (const auto& item : field.Ref) (*this)(item);
  }
  // Never more than `max` bytes: what a reader takes as whole.
  template <typename Value>
  void operator()(RestField<Value> field) {
    FSink.Put(reinterpret_cast<const uint8_t*>(field.Ref.data()),
              std::min(field.Ref.size(), field.Max));
  }

 private:
  Sink FSink;
};

// Reads fields from a payload. Whole() tells whether every field was there and nothing is left.
class FieldReader {
 public:
  explicit FieldReader(std::span<const uint8_t> payload)
      : FIn(payload.data(), payload.size()), FPayload(payload) {}

  bool Whole() const { return !FIn.Failed() && FIn.Remaining() == 0; }
  bool Failed() const { return FIn.Failed(); }

  template <std::integral T>
  void operator()(T& value) {
    value = FIn.Get<T>();
  }
  template <size_t N>
  void operator()(std::array<uint8_t, N>& bytes) {
    if (const uint8_t* in = FIn.Take(N); in != nullptr) std::memcpy(bytes.data(), in, N);
  }
  template <typename Part>
  requires requires(Part& part, FieldReader& f) { Part::Describe(part, f); }
  void operator()(Part& part) { Part::Describe(part, *this); }
  template <std::integral Stored, typename Value>
  void operator()(AsField<Stored, Value> field) {
    field.Ref = static_cast<Value>(FIn.Get<Stored>());
  }
  template <std::integral Size, typename Text>
  void operator()(SizedField<Size, Text> field) {
    const auto size = static_cast<uint64_t>(FIn.Get<Size>());
    if (const uint8_t* in = FIn.Take(size); in != nullptr) {
      field.Ref.assign(reinterpret_cast<const char*>(in), static_cast<size_t>(size));
    }
  }
  template <std::integral Count, typename Items>
  void operator()(CountedField<Count, Items> field) {
    using Item = typename std::remove_cvref_t<Items>::value_type;
    const auto count = static_cast<uint64_t>(FIn.Get<Count>());
    // Told before anything is allocated: a damaged count asks for no more than the bytes left.
    constexpr uint64_t kItemBytes = std::max<uint64_t>(1, LeastBytes<Item>());
    if (FIn.Failed() || count > FIn.Remaining() / kItemBytes) {
      (void)FIn.Take(~uint64_t{0});  // fails, and stays failed
      return;
    }
    field.Ref.assign(static_cast<size_t>(count), Item{});
    for (Item& item : field.Ref) (*this)(item);
  }
  void operator()(RestField<std::string> field) {
    const uint64_t size = FIn.Remaining();
    if (size > field.Max) {
      (void)FIn.Take(~uint64_t{0});
      return;
    }
    if (const uint8_t* in = FIn.Take(size); in != nullptr) {
      field.Ref.assign(reinterpret_cast<const char*>(in), static_cast<size_t>(size));
    }
  }
  void operator()(RestField<std::span<const uint8_t>> field) {
    const uint64_t at = FIn.Position();
    const uint64_t size = FIn.Remaining();
    if (size > field.Max || FIn.Take(size) == nullptr) {
      (void)FIn.Take(~uint64_t{0});
      return;
    }
    field.Ref = FPayload.subspan(static_cast<size_t>(at), static_cast<size_t>(size));
  }

 private:
  ByteReader FIn;
  std::span<const uint8_t> FPayload;
};

// Writes a record's (or part's) fields to the end of `out`.
template <typename Record>
void EncodeFields(const Record& record, std::vector<uint8_t>& out) {
  FieldWriter<VectorSink> writer(VectorSink{out});
  Record::Describe(record, writer);
}

// Writes the fields of a record (or part) of fixed fields only into the LeastBytes<Record>()
// bytes at `at`.
template <typename Record>
void StoreFields(const Record& record, uint8_t* at) {
  FieldWriter<BufferSink> writer(BufferSink{at});
  Record::Describe(record, writer);
}

// Reads a record's (or part's) fields from the whole of `payload`: false when a field is missing
// or bytes are left over (the fields read before the one that failed hold what they read).
template <typename Record>
bool DecodeFields(std::span<const uint8_t> payload, Record& record) {
  FieldReader reader(payload);
  Record::Describe(record, reader);
  return reader.Whole();
}

}  // namespace vorl::records
