/*
 * Maps a record's type number to its struct and back at run time: the switch and std::visit pick
 * the struct, and DecodeFields and EncodeFields handle its fields.
 */
#include "journal/records/records.h"

namespace vorl::records {

namespace {

template <typename Record>
bool DecodeAs(std::span<const uint8_t> payload, AnyRecord& record) {
  // Decoded into a local first, so a payload that fails leaves the caller's `record` as it was.
  Record read;
  if (!DecodeFields(payload, read)) return false;
  record = std::move(read);
  return true;
}

}  // namespace

bool DecodeRecord(uint32_t type, std::span<const uint8_t> payload, AnyRecord& record) {
  switch (type) {
    case kHeaderRecord:
      return DecodeAs<HeaderRecord>(payload, record);
    case kSealRecord:
      return DecodeAs<SealRecord>(payload, record);
    case kFileRecord:
      return DecodeAs<FileRecord>(payload, record);
    case kBeforeRecord:
      return DecodeAs<BeforeRecord>(payload, record);
    case kAfterRecord:
      return DecodeAs<AfterRecord>(payload, record);
    case kTableRecord:
      return DecodeAs<TableRecord>(payload, record);
    case kTranslatedRecord:
      return DecodeAs<TranslatedRecord>(payload, record);
    case kDoneRecord:
      return DecodeAs<DoneRecord>(payload, record);
    case kMarkRecord:
      return DecodeAs<MarkRecord>(payload, record);
    case kFlushRecord:
      return DecodeAs<FlushRecord>(payload, record);
    // Type 1, version 1's begin record, ends here like an unknown number: false, with `record`
    // untouched.
    default:
      return false;
  }
}

uint32_t TypeOf(const AnyRecord& record) {
  // The alternative held decides the number: before and after records share a template but differ
  // in its argument, giving 3 and 5.
  return std::visit([](const auto& r) -> uint32_t { return std::decay_t<decltype(r)>::kType; },
                    record);
}

void EncodePayload(const AnyRecord& record, std::vector<uint8_t>& out) {
  // No Describe lists kType, so the payload alone doesn't tell its type; DecodeRecord needs
  // TypeOf's number beside it.
  std::visit([&out](const auto& r) { EncodeFields(r, out); }, record);
}

}  // namespace vorl::records
