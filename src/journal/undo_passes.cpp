#include "journal/undo_passes.h"

#include <algorithm>
#include <span>
#include <vector>

#include "journal/entry_files.h"
#include "journal/entry_reader.h"
#include "journal/entry_writer.h"
#include "journal/records/record_frame.h"
#include "journal/records/records.h"
#include "journal/stream_hash.h"

namespace vorl {

using namespace records;

namespace {

// The pass's progress, or one that tells no one.
class Meter {
 public:
  explicit Meter(const PassOptions& options)
      : FMeter(options.Progress != nullptr ? *options.Progress : FQuiet) {}
  void Advance(int64_t bytes) { FMeter.Advance(bytes); }

 private:
  ActionProgress FQuiet{nullptr};
  ActionProgress& FMeter;
};

std::vector<Translation> TranslationsOf(const JournalEntry& entry) {
  std::vector<Translation> translations;
  translations.reserve(entry.Tables.size());
  for (const auto& table : entry.Tables) translations.emplace_back(table);
  return translations;
}

std::string ChangedText(const std::string& verb, const JournalEntry& entry,
                        const std::string& path) {
  return "Cannot " + verb + " " + entry.Description + ": the file " + path +
         " was changed by another program since. Nothing was written.";
}

// A translated stretch found on neither side of its edit.
Status NeitherSideFailure(const std::string& verb, const JournalEntry& entry,
                          const JournalPiece& piece) {
  return Status(StatusCode::Refused,
                "Cannot " + verb + " " + entry.Description + ": bytes of the file " +
                    entry.Files[piece.File].Path + " from offset " + std::to_string(piece.Offset) +
                    " on are neither as the edit found them nor as it left them.");
}

// Whether the piece's record lies within what was read of the entry.
bool Inside(const JournalEntry& entry, const JournalPiece& piece) {
  return piece.File < entry.Files.size() && piece.RecordAt + piece.RecordSize <= entry.Size;
}

// Translated stretches are read, checked and written back a span at a time rather than one by one
// (a Colour Replace of a whole library notes one per image: tens of thousands): the stretches that
// follow one another in the order they are applied, in one file, each wholly after the one before
// (or wholly before it, going back), no further apart than kSpanGapBytes and no more than
// kSpanBytes in all. Since no two of them overlap, the order they are brought in within a span
// does not matter. The bytes between them (record headers) are written back as they were read:
// the library is held without sharing, so no one changes them meanwhile.
constexpr int64_t kSpanBytes = int64_t{1} << 20;
constexpr int64_t kSpanGapBytes = int64_t{64} << 10;

// The end of the span that begins with order[first] (a translated stretch), and its bytes.
size_t SpanEnd(const std::vector<const JournalPiece*>& order, size_t first, int64_t& begin,
               int64_t& end) {
  const JournalPiece& head = *order[first];
  begin = head.Offset;
  end = head.Offset + head.Length;
  int direction = 0;  // 1 forward, -1 backward, once a second stretch tells
  const JournalPiece* previous = &head;
  size_t next = first + 1;
  for (; next < order.size(); ++next) {
    const JournalPiece& piece = *order[next];
    if (!piece.Translated || piece.File != head.File) break;
    const int64_t pieceEnd = piece.Offset + piece.Length;
    const bool forward = piece.Offset >= previous->Offset + previous->Length &&
                         piece.Offset - (previous->Offset + previous->Length) <= kSpanGapBytes;
    const bool backward =
        pieceEnd <= previous->Offset && previous->Offset - pieceEnd <= kSpanGapBytes;
    if (!(forward && direction >= 0) && !(backward && direction <= 0)) break;
    if (std::max(end, pieceEnd) - std::min(begin, piece.Offset) > kSpanBytes) break;
    direction = forward ? 1 : -1;
    begin = std::min(begin, piece.Offset);
    end = std::max(end, pieceEnd);
    previous = &piece;
  }
  return next;
}

// The stretches of the files whose bytes the done record hashes, in the order hashed: where the
// edit replaced bytes (not through a table), then, on the after side, what it appended (in
// chunks of kCopyBytes).
template <typename Visit>
Status ForEachHashed(const JournalEntry& entry, EditSide side, Visit&& visit) {
  for (const JournalPiece& piece : entry.Before) {
    if (piece.Translated) continue;
    if (Status visited = visit(piece.File, piece.Offset, piece.Length); !visited) return visited;
  }
  if (side == EditSide::Before) return Status::Ok();
  for (size_t i = 0; i < entry.Files.size(); ++i) {
    const JournalFile& file = entry.Files[i];
    for (int64_t at = file.FormerLength; at < file.LengthAfter; at += kCopyBytes) {
      const int64_t length = std::min(kCopyBytes, file.LengthAfter - at);
      if (Status visited = visit(static_cast<uint8_t>(i), at, length); !visited) return visited;
    }
  }
  return Status::Ok();
}

}  // namespace

int64_t VerifyBytes(const JournalEntry& entry, const PassOptions& options) {
  const bool after = options.Side == EditSide::After;
  int64_t bytes = 0;
  if (after) {
    for (const JournalPiece& piece : entry.After) bytes += piece.RecordSize;
  }
  for (const JournalPiece& piece : entry.Before) {
    if (piece.Translated ? !options.StretchesCheckedLater : !after) bytes += piece.RecordSize;
  }
  return bytes;
}

int64_t CheckBytes(const JournalEntry& entry, EditSide side) {
  int64_t bytes = 0;
  for (const JournalPiece& piece : entry.Before) {
    bytes += piece.Length + (piece.Translated ? piece.RecordSize : 0);
  }
  for (const JournalFile& file : entry.Files) {
    if (side == EditSide::After)
      bytes += std::max<int64_t>(0, file.LengthAfter - file.FormerLength);
  }
  return bytes;
}

int64_t KeepBytes(const JournalEntry& entry) {
  int64_t bytes = 0;
  (void)ForEachHashed(entry, EditSide::After, [&bytes](uint8_t, int64_t, int64_t length) {
    bytes += length;
    return Status::Ok();
  });
  return bytes;
}

int64_t ApplyBytes(const JournalEntry& entry, EditSide side) {
  const bool after = side == EditSide::After;
  int64_t bytes = 0;
  if (after) {
    for (const JournalPiece& piece : entry.After) bytes += piece.RecordSize;
  }
  for (const JournalPiece& piece : entry.Before) {
    if (piece.Translated) {
      bytes += piece.Length + piece.RecordSize;
    } else if (!after) {
      bytes += piece.RecordSize;
    }
  }
  return bytes;
}

Status VerifyRecords(const JournalEntry& entry, const PassOptions& options) {
  Meter meter(options);
  FileStream entryFile;
  if (Status opened = OpenEntry(entry.FilePath, entryFile); !opened) return opened;
  RecordReader reader(entryFile, RecordReader::kPieceWindowBytes);
  std::vector<uint8_t> record;  // kept from one piece to the next
  std::span<const uint8_t> bytes;
  const auto verify = [&](const std::vector<JournalPiece>& pieces, bool translatedOnly) -> Status {
    for (const JournalPiece& piece : pieces) {
      if (translatedOnly && !piece.Translated) continue;
      if (options.StretchesCheckedLater && piece.Translated) continue;
      if (!Inside(entry, piece)) return JournalReadFailure(entry.FilePath);
      if (Status read = ReadPiece(entry.FilePath, reader, piece, record, bytes); !read) {
        return read;
      }
      meter.Advance(piece.RecordSize);
    }
    return Status::Ok();
  };
  if (options.Side == EditSide::After) {
    if (Status kept = verify(entry.After, false); !kept) return kept;
    return verify(entry.Before, true);
  }
  return verify(entry.Before, false);
}

CheckResult CheckFiles(PassFiles passFiles, const JournalEntry& entry, const PassOptions& options) {
  Meter meter(options);
  const std::string& verb = options.Verb;
  const bool after = options.Side == EditSide::After;
  EntryFiles files(passFiles.Library, entry, passFiles.IndexPath);
  const auto changed = [&](size_t file) {
    return CheckResult{
        Status(StatusCode::Refused, ChangedText(verb, entry, entry.Files[file].Path))};
  };
  for (size_t i = 0; i < entry.Files.size(); ++i) {
    FileStream* stream = nullptr;
    const int64_t expected = after ? entry.Files[i].LengthAfter : entry.Files[i].FormerLength;
    const Status got = files.Get(i, stream);
    if (!got && got.Code() == StatusCode::Refused) {
      return {Status(StatusCode::Refused, "Cannot " + verb + " " + entry.Description + ": " +
                                              got.Message() + " Nothing was written.")};
    }
    if (!got || stream->Size() != expected) return changed(i);
  }
  // A translated stretch is checked unit by unit: each must be on one side of the edit or the
  // other (a power loss may have left part of it unwritten). A span of them is read at once. Their
  // records are read and checked here (VerifyRecords leaves them to this pass), before anything
  // else, so that a damaged one is found before any kept bytes are added to the entry.
  std::vector<const JournalPiece*> stretches;
  for (const JournalPiece& piece : entry.Before) {
    if (piece.Translated) stretches.push_back(&piece);
  }
  if (!stretches.empty()) {
    FileStream entryFile;
    if (Status opened = OpenEntry(entry.FilePath, entryFile); !opened) return {opened};
    RecordReader records(entryFile, RecordReader::kPieceWindowBytes);
    const std::vector<Translation> translations = TranslationsOf(entry);
    std::vector<uint8_t> record;  // kept from one piece to the next
    std::span<const uint8_t> recorded;
    std::vector<uint8_t> span;
    for (size_t first = 0; first < stretches.size();) {
      int64_t begin = 0;
      int64_t end = 0;
      const size_t next = SpanEnd(stretches, first, begin, end);
      const uint8_t file = stretches[first]->File;
      FileStream* stream = nullptr;
      span.resize(static_cast<size_t>(end - begin));
      if (!files.Get(file, stream) ||
          stream->ReadAt(begin, span.data(), end - begin) != end - begin) {
        return changed(file);
      }
      for (size_t n = first; n < next; ++n) {
        const JournalPiece& piece = *stretches[n];
        const Status read = Inside(entry, piece)
                                ? ReadPiece(entry.FilePath, records, piece, record, recorded)
                                : JournalReadFailure(entry.FilePath);
        if (!read) return {read, true};
        const std::span<const uint8_t> stretch(span.data() + (piece.Offset - begin),
                                               static_cast<size_t>(piece.Length));
        if (!translations[piece.Table].Holds(piece.Offset, stretch, recorded, options.Strict,
                                             options.Side)) {
          return changed(file);
        }
        meter.Advance(piece.Length + piece.RecordSize);
      }
      first = next;
    }
  }
  std::vector<StreamHash> hashes(entry.Files.size());
  std::vector<uint8_t> bytes;
  const Status hashed = ForEachHashed(
      entry, options.Side, [&](uint8_t file, int64_t offset, int64_t length) -> Status {
        FileStream* stream = nullptr;
        bytes.resize(static_cast<size_t>(length));
        if (!files.Get(file, stream) || stream->ReadAt(offset, bytes.data(), length) != length) {
          return changed(file).Outcome;
        }
        hashes[file].Update(bytes.data(), bytes.size());
        meter.Advance(length);
        return Status::Ok();
      });
  if (!hashed) return {hashed};
  for (size_t i = 0; i < entry.Files.size(); ++i) {
    const uint64_t expected = after ? entry.Files[i].HashAfter : entry.Files[i].HashBefore;
    if (hashes[i].Value() != expected) return changed(i);
  }
  return {Status::Ok()};
}

Status KeepWritten(PassFiles passFiles, JournalEntry& entry, const PassOptions& options) {
  Meter meter(options);
  EntryFiles files(passFiles.Library, entry, passFiles.IndexPath);
  FileStream entryFile;
  if (Status opened = OpenEntryForWriting(entry.FilePath, entryFile); !opened) return opened;
  // What followed the done record (marks, or kept bytes an undo cut short left) is rewritten.
  if (Status cut = entryFile.Truncate(entry.DoneEnd); !cut) return cut;
  std::vector<uint8_t> pending;
  std::vector<JournalPiece> kept;
  std::vector<StreamHash> hashes(entry.Files.size());
  int64_t entryEnd = entry.DoneEnd;
  const auto writePending = [&]() -> Status {
    if (pending.empty()) return Status::Ok();
    if (Status written =
            entryFile.WriteAt(entryEnd, pending.data(), static_cast<int64_t>(pending.size()));
        !written) {
      return written;
    }
    entryEnd += static_cast<int64_t>(pending.size());
    pending.clear();
    return Status::Ok();
  };
  std::vector<uint8_t> bytes;
  Status status = ForEachHashed(
      entry, EditSide::After, [&](uint8_t file, int64_t offset, int64_t length) -> Status {
        FileStream* stream = nullptr;
        bytes.resize(static_cast<size_t>(length));
        if (!files.Get(file, stream) || stream->ReadAt(offset, bytes.data(), length) != length) {
          return Status(StatusCode::Refused,
                        ChangedText(options.Verb, entry, entry.Files[file].Path));
        }
        hashes[file].Update(bytes.data(), bytes.size());
        meter.Advance(length);
        const int64_t at = AppendRecord(pending, entryEnd, AfterRecord{{file, offset}, bytes});
        kept.push_back({file, offset, length, at, kRecordBytes + kPieceHeadBytes + length});
        return static_cast<int64_t>(pending.size()) >= kWriteBatchBytes ? writePending()
                                                                        : Status::Ok();
      });
  // What is kept must be what the edit wrote, as the check before found it.
  for (size_t i = 0; i < entry.Files.size() && status; ++i) {
    if (hashes[i].Value() != entry.Files[i].HashAfter) {
      status = Status(StatusCode::Refused, ChangedText(options.Verb, entry, entry.Files[i].Path));
    }
  }
  if (status) status = writePending();
  if (status) status = entryFile.Sync();
  if (!status) {
    (void)entryFile.Truncate(entry.DoneEnd);  // the kept bytes are of no use now
    return status;
  }
  entry.After = std::move(kept);
  entry.Size = entryEnd;
  return Status::Ok();
}

Status ApplySide(PassFiles passFiles, const JournalEntry& entry, const PassOptions& options) {
  Meter meter(options);
  const std::string& verb = options.Verb;
  const bool after = options.Side == EditSide::After;
  FileStream entryFile;
  if (Status opened = OpenEntry(entry.FilePath, entryFile); !opened) return opened;
  RecordReader reader(entryFile, RecordReader::kPieceWindowBytes);
  EntryFiles files(passFiles.Library, entry, passFiles.IndexPath);
  const std::vector<Translation> translations = TranslationsOf(entry);
  std::vector<uint8_t> record;  // kept from one piece to the next
  std::span<const uint8_t> bytes;
  std::vector<uint8_t> span;
  const auto cannot = [&](const Status& why) {
    return Status(why.Code(), "Cannot " + verb + " " + entry.Description + ". " + why.Message());
  };
  const auto put = [&](const JournalPiece& piece) -> Status {
    if (Status read = ReadPiece(entry.FilePath, reader, piece, record, bytes); !read) return read;
    FileStream* stream = nullptr;
    if (Status got = files.Get(piece.File, stream); !got) return got;
    meter.Advance(piece.RecordSize);
    if (bytes.empty()) return Status::Ok();  // a zero-length piece puts nothing back
    if (Status written =
            stream->WriteAt(piece.Offset, bytes.data(), static_cast<int64_t>(bytes.size()));
        !written) {
      return cannot(written);
    }
    return Status::Ok();
  };
  // A span of translated stretches: read at once, each brought to the side asked for, and what
  // changed written back at once.
  const auto bring = [&](const std::vector<const JournalPiece*>& order, size_t first, size_t next,
                         int64_t begin, int64_t end) -> Status {
    FileStream* stream = nullptr;
    if (Status got = files.Get(order[first]->File, stream); !got) return got;
    span.resize(static_cast<size_t>(end - begin));
    if (stream->ReadAt(begin, span.data(), end - begin) != end - begin) {
      return Status(StatusCode::ReadFailed, "Cannot " + verb + " " + entry.Description +
                                                ". Cannot read file " +
                                                entry.Files[order[first]->File].Path + ".");
    }
    int64_t changedBegin = end;
    int64_t changedEnd = begin;
    for (size_t n = first; n < next; ++n) {
      const JournalPiece& piece = *order[n];
      if (Status read = ReadPiece(entry.FilePath, reader, piece, record, bytes); !read) {
        return read;
      }
      bool changed = false;
      const std::span<uint8_t> stretch(span.data() + (piece.Offset - begin),
                                       static_cast<size_t>(piece.Length));
      if (!translations[piece.Table].Bring(piece.Offset, stretch, bytes, options.Side, changed)) {
        return NeitherSideFailure(verb, entry, piece);
      }
      meter.Advance(piece.Length + piece.RecordSize);
      if (!changed) continue;
      changedBegin = std::min(changedBegin, piece.Offset);
      changedEnd = std::max(changedEnd, piece.Offset + piece.Length);
    }
    if (changedEnd <= changedBegin) return Status::Ok();
    if (Status written = stream->WriteAt(changedBegin, span.data() + (changedBegin - begin),
                                         changedEnd - changedBegin);
        !written) {
      return cannot(written);
    }
    // The flush at the end then waits only for the last of it. Without one, the disk is left to
    // write it back in its own time: the flush of the mark would else wait for all of it.
    if (options.Flush) stream->StartWriteback(changedBegin, changedEnd - changedBegin);
    return Status::Ok();
  };
  // The replaced bytes go back newest first, so where an edit wrote a stretch twice its first
  // former bytes win; the written bytes go back in the order they were written, then the
  // translated stretches are translated again.
  std::vector<const JournalPiece*> order;
  if (after) {
    for (const JournalPiece& piece : entry.After) order.push_back(&piece);
    for (const JournalPiece& piece : entry.Before) {
      if (piece.Translated) order.push_back(&piece);
    }
  } else {
    for (auto piece = entry.Before.rbegin(); piece != entry.Before.rend(); ++piece) {
      order.push_back(&*piece);
    }
  }
  for (size_t n = 0; n < order.size();) {
    if (!order[n]->Translated) {
      if (Status written = put(*order[n]); !written) return written;
      ++n;
      continue;
    }
    int64_t begin = 0;
    int64_t end = 0;
    const size_t next = SpanEnd(order, n, begin, end);
    if (Status brought = bring(order, n, next, begin, end); !brought) return brought;
    n = next;
  }
  for (size_t i = 0; i < entry.Files.size(); ++i) {
    const int64_t length = after ? entry.Files[i].LengthAfter : entry.Files[i].FormerLength;
    FileStream* stream = nullptr;
    if (Status got = files.Get(i, stream); !got) return got;
    if (stream->Size() > length) {
      if (Status cut = stream->Truncate(length); !cut) return cut;
    }
  }
  return options.Flush ? files.SyncAll() : Status::Ok();
}

}  // namespace vorl
