// The undo engine: checks that the files are as an entry says, puts back one side of it, and
// marks the entry's state.
#include <algorithm>
#include <span>
#include <vector>

#include "journal/action_progress.h"
#include "journal/entry_files.h"
#include "journal/entry_format.h"
#include "journal/entry_reader.h"
#include "journal/journal.h"
#include "journal/little_endian.h"
#include "journal/stream_hash.h"
#include "journal/translated_bytes.h"

namespace vorl {

using namespace entry_format;

namespace {

std::vector<Translation> TranslationsOf(const JournalEntry& entry) {
  std::vector<Translation> translations;
  translations.reserve(entry.Tables.size());
  for (const auto& table : entry.Tables) translations.emplace_back(table);
  return translations;
}

// A translated stretch found on neither side of its edit.
Status NeitherSideFailure(const std::string& verb, const JournalEntry& entry,
                          const JournalPiece& piece) {
  return Status(StatusCode::Refused,
                "Cannot " + verb + " " + entry.Description + ": bytes of the file " +
                    entry.Files[piece.File].Path + " from offset " + std::to_string(piece.Offset) +
                    " on are neither as the edit found them nor as it left them.");
}

// The refusal when the edit next to the one to apply is not found as the journal says: the library
// was changed where that edit changes it since.
std::string NeighbourChangedText(const std::string& verb, const JournalEntry& entry,
                                 const JournalEntry& neighbour, bool redo) {
  const std::string since =
      redo ? neighbour.Description + " was made" : neighbour.Description + " was undone";
  const std::string applying = redo ? "Redoing " : "Undoing ";
  return "Cannot " + verb + " " + entry.Description + ": since " + since +
         ", the library was changed where that edit changes it, by another program or by an "
         "edit made without undo. " +
         applying + entry.Description +
         " on top of that change could leave the library as no edit left it, so nothing was "
         "written. The library stays as it is, and new edits can be undone as usual. To " +
         verb + " " + entry.Description + ", first take that change back.";
}

std::string ChangedText(const std::string& verb, const JournalEntry& entry,
                        const std::string& path) {
  return "Cannot " + verb + " " + entry.Description + ": the file " + path +
         " was changed by another program since. Nothing was written.";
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

// The bytes each pass goes through, for the progress: a piece's record, and of a translated
// stretch or a piece checked against the files, its bytes in the file too.
int64_t VerifyWork(const JournalEntry& entry, bool after, bool checkedLater) {
  int64_t bytes = 0;
  if (after) {
    for (const JournalPiece& piece : entry.After) bytes += piece.RecordSize;
  }
  for (const JournalPiece& piece : entry.Before) {
    if (piece.Translated ? !checkedLater : !after) bytes += piece.RecordSize;
  }
  return bytes;
}

// The check pass reads the translated stretches' records too (and checks them).
int64_t CheckWork(const JournalEntry& entry, bool after) {
  int64_t bytes = 0;
  for (const JournalPiece& piece : entry.Before) {
    bytes += piece.Length + (piece.Translated ? piece.RecordSize : 0);
  }
  for (const JournalFile& file : entry.Files) {
    if (after) bytes += std::max<int64_t>(0, file.LengthAfter - file.FormerLength);
  }
  return bytes;
}

int64_t ApplyWork(const JournalEntry& entry, bool after) {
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

}  // namespace

Status Journal::ApplyPieces(FileStream& library, const JournalEntry& entry, bool after,
                            const std::string& verb, ActionProgress& meter, bool flush) {
  FileStream entryFile;
  if (Status opened = OpenEntry(entry.FilePath, entryFile); !opened) return opened;
  RecordReader reader(entryFile, RecordReader::kPieceWindowBytes);
  EntryFiles files(library, entry, IndexPath());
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
      if (!translations[piece.Table].Bring(
              piece.Offset, stretch, bytes,
              after ? Translation::Side::After : Translation::Side::Before, changed)) {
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
    if (flush) stream->StartWriteback(changedBegin, changedEnd - changedBegin);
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
  return flush ? files.SyncAll() : Status::Ok();
}

Status Journal::CheckState(FileStream& library, JournalEntry& entry, bool after, bool keep,
                           const std::string& verb, ActionProgress& meter, bool strict,
                           bool* recordsDamaged) {
  EntryFiles files(library, entry, IndexPath());
  std::vector<StreamHash> hashes(entry.Files.size());
  FileStream entryFile;
  std::vector<uint8_t> pending;
  std::vector<JournalPiece> kept;
  int64_t entryEnd = entry.DoneEnd;
  // Held for writing while kept bytes are added, else read when translated stretches are checked.
  const bool translated = std::any_of(entry.Before.begin(), entry.Before.end(),
                                      [](const JournalPiece& piece) { return piece.Translated; });
  if (keep || translated) {
    if (Status opened = keep ? OpenEntryForWriting(entry.FilePath, entryFile)
                             : OpenEntry(entry.FilePath, entryFile);
        !opened) {
      return opened;
    }
  }
  if (keep) {
    if (Status cut = entryFile.Truncate(entry.DoneEnd); !cut) return cut;
  }
  RecordReader records(entryFile, RecordReader::kPieceWindowBytes);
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
  const auto take = [&](uint8_t file, int64_t offset, int64_t length) -> Status {
    FileStream* stream = nullptr;
    if (Status got = files.Get(file, stream); !got) {
      return Status(StatusCode::Refused, ChangedText(verb, entry, entry.Files[file].Path));
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (stream->ReadAt(offset, bytes.data(), length) != length) {
      return Status(StatusCode::Refused, ChangedText(verb, entry, entry.Files[file].Path));
    }
    hashes[file].Update(bytes.data(), bytes.size());
    meter.Advance(length);
    if (keep) {
      const int64_t at =
          AppendRecord(pending, entryEnd, kAfterRecord, PiecePrefix(file, offset), bytes);
      kept.push_back({file, offset, length, at, kRecordBytes + kPieceHeadBytes + length});
      if (static_cast<int64_t>(pending.size()) >= kWriteBatchBytes) return writePending();
    }
    return Status::Ok();
  };

  Status status;
  for (size_t i = 0; i < entry.Files.size() && status; ++i) {
    FileStream* stream = nullptr;
    const int64_t expected = after ? entry.Files[i].LengthAfter : entry.Files[i].FormerLength;
    const Status got = files.Get(i, stream);
    if (!got && got.Code() == StatusCode::Refused) {
      status = Status(StatusCode::Refused, "Cannot " + verb + " " + entry.Description + ": " +
                                               got.Message() + " Nothing was written.");
    } else if (!got || stream->Size() != expected) {
      status = Status(StatusCode::Refused, ChangedText(verb, entry, entry.Files[i].Path));
    }
  }
  // A translated stretch is checked unit by unit: each must be on one side of the edit or the
  // other (a power loss may have left part of it unwritten). A span of them is read at once.
  const std::vector<Translation> translations = TranslationsOf(entry);
  std::vector<uint8_t> record;  // kept from one piece to the next
  std::span<const uint8_t> recorded;
  std::vector<uint8_t> span;
  const auto check = [&](const std::vector<const JournalPiece*>& order, size_t first, size_t next,
                         int64_t begin, int64_t end) -> Status {
    const uint8_t file = order[first]->File;
    FileStream* stream = nullptr;
    span.resize(static_cast<size_t>(end - begin));
    if (!files.Get(file, stream) ||
        stream->ReadAt(begin, span.data(), end - begin) != end - begin) {
      return Status(StatusCode::Refused, ChangedText(verb, entry, entry.Files[file].Path));
    }
    for (size_t n = first; n < next; ++n) {
      const JournalPiece& piece = *order[n];
      Status read;
      if (piece.File >= entry.Files.size() || piece.RecordAt + piece.RecordSize > entry.Size) {
        read = JournalReadFailure(entry.FilePath);
      } else {
        read = ReadPiece(entry.FilePath, records, piece, record, recorded);
      }
      if (!read) {
        if (recordsDamaged != nullptr) *recordsDamaged = true;
        return read;
      }
      const std::span<const uint8_t> stretch(span.data() + (piece.Offset - begin),
                                             static_cast<size_t>(piece.Length));
      if (!translations[piece.Table].Holds(
              piece.Offset, stretch, recorded, strict,
              after ? Translation::Side::After : Translation::Side::Before)) {
        return Status(StatusCode::Refused, ChangedText(verb, entry, entry.Files[file].Path));
      }
      meter.Advance(piece.Length + piece.RecordSize);
    }
    return Status::Ok();
  };
  // The translated stretches first: their records are read and checked here (not before, by
  // VerifyPieces, which leaves them to this pass), so that a damaged one is found before any
  // kept bytes are added to the entry.
  std::vector<const JournalPiece*> stretches;
  for (const JournalPiece& piece : entry.Before) {
    if (piece.Translated) stretches.push_back(&piece);
  }
  for (size_t n = 0; n < stretches.size() && status;) {
    int64_t begin = 0;
    int64_t end = 0;
    const size_t next = SpanEnd(stretches, n, begin, end);
    status = check(stretches, n, next, begin, end);
    n = next;
  }
  for (size_t n = 0; n < entry.Before.size() && status; ++n) {
    const JournalPiece& piece = entry.Before[n];
    if (!piece.Translated) status = take(piece.File, piece.Offset, piece.Length);
  }
  for (size_t i = 0; i < entry.Files.size() && status && after; ++i) {
    const JournalFile& file = entry.Files[i];
    for (int64_t at = file.FormerLength; at < file.LengthAfter && status; at += kCopyBytes) {
      status = take(static_cast<uint8_t>(i), at, std::min(kCopyBytes, file.LengthAfter - at));
    }
  }
  for (size_t i = 0; i < entry.Files.size() && status; ++i) {
    const uint64_t expected = after ? entry.Files[i].HashAfter : entry.Files[i].HashBefore;
    if (hashes[i].Value() != expected) {
      status = Status(StatusCode::Refused, ChangedText(verb, entry, entry.Files[i].Path));
    }
  }
  if (status && keep) {
    status = writePending();
    if (status) status = entryFile.Sync();
  }
  if (!status) {
    if (keep) (void)entryFile.Truncate(entry.DoneEnd);  // the kept bytes are of no use now
    return status;
  }
  if (keep) {
    entry.After = std::move(kept);
    entry.Size = entryEnd;
  }
  return Status::Ok();
}

Status Journal::Mark(JournalEntry& entry, EntryState state, bool unsettled) {
  FileStream file;
  if (Status opened = OpenEntryForWriting(entry.FilePath, file); !opened) return opened;
  if (file.Size() > entry.Size) {
    if (Status cut = file.Truncate(entry.Size); !cut) return cut;
  }
  if (Status marked = AppendMark(file, entry, state, unsettled); !marked) return marked;
  (void)file.Close();  // synced: a failed close loses nothing
  return Status::Ok();
}

Status Journal::AppendMark(FileStream& file, JournalEntry& entry, EntryState state,
                           bool unsettled) {
  std::vector<uint8_t> record;
  const std::string boot = unsettled ? FBoot : std::string();
  AppendRecord(record, entry.Size, kMarkRecord, MarkPayload(state, boot));
  if (Status written = file.WriteAt(entry.Size, record.data(), static_cast<int64_t>(record.size()));
      !written) {
    return written;
  }
  if (Status synced = file.Sync(); !synced) return synced;
  entry.Size += static_cast<int64_t>(record.size());
  FUncounted += static_cast<int64_t>(record.size());
  entry.State = state;
  entry.UnsettledBoot = boot;
  entry.WritesLost = false;
  if (state == EntryState::Undoing) entry.AfterKept = true;
  return Status::Ok();
}

bool Journal::MarksBeforeFlush(const FileStream& library, const JournalEntry& entry,
                               bool after) const {
  // The mark is then unsettled (with the boot), and the entry kept until the library is found on
  // disk (Settle). Brought to its edit's side without a boot to tell, it is still marked done at
  // once: a later undo or redo tells each sector's side by its hashes.
  if (after) return entry.OnlyTranslated();
  if (FBoot.empty()) return false;
  if (entry.State != EntryState::Recording) return entry.OnlyTranslated();
  // An edit that did not finish has no lengths after it: it qualifies when it noted only
  // translated stretches of the library and did not grow it (putting it back cuts nothing).
  return entry.Files.size() == 1 && library.Size() == entry.Files[0].FormerLength &&
         entry.OnlyTranslatedPieces();
}

Status Journal::Restore(FileStream& library, JournalEntry& entry, bool toAfter,
                        ActionProgress& meter) {
  const bool flush = !MarksBeforeFlush(library, entry, toAfter);
  if (Status applied = ApplyPieces(library, entry, toAfter, "restore", meter, flush); !applied) {
    return applied;
  }
  return Mark(entry, toAfter ? EntryState::Done : EntryState::Undone, !flush);
}

std::string Journal::NothingText(bool redo) const {
  const JournalEntry* blocking = Blocking(redo);
  if (blocking == nullptr) return redo ? "There is no edit to redo." : "There is no edit to undo.";
  const std::string what = blocking->Description.empty() ? "an edit" : blocking->Description;
  return std::string("Cannot ") + (redo ? "redo" : "undo") + " further: the undo journal entry " +
         blocking->FilePath + " of " + what + " cannot be applied. " + blocking->Problem;
}

Status Journal::VerifyPieces(const JournalEntry& entry, bool after, bool checkedLater,
                             ActionProgress& meter) {
  FileStream entryFile;
  if (Status opened = OpenEntry(entry.FilePath, entryFile); !opened) return opened;
  RecordReader reader(entryFile, RecordReader::kPieceWindowBytes);
  std::vector<uint8_t> record;  // kept from one piece to the next
  std::span<const uint8_t> bytes;
  const auto verify = [&](const std::vector<JournalPiece>& pieces, bool translatedOnly) -> Status {
    for (const JournalPiece& piece : pieces) {
      if (translatedOnly && !piece.Translated) continue;
      if (checkedLater && piece.Translated) continue;
      if (piece.File >= entry.Files.size() || piece.RecordAt + piece.RecordSize > entry.Size) {
        return JournalReadFailure(entry.FilePath);
      }
      if (Status read = ReadPiece(entry.FilePath, reader, piece, record, bytes); !read) {
        return read;
      }
      meter.Advance(piece.RecordSize);
    }
    return Status::Ok();
  };
  if (after) {
    if (Status kept = verify(entry.After, false); !kept) return kept;
    return verify(entry.Before, true);
  }
  return verify(entry.Before, false);
}

// Every piece of the side to be put back is read and checked before anything is written; a
// damaged entry is set aside and named.
Status Journal::Prepare(JournalEntry& entry, bool after, const std::string& verb, bool checkState,
                        ActionProgress& meter) {
  Status checked;
  if (Status parsed = Parse(entry); !parsed) checked = parsed;
  if (checked && !entry.Sound()) {
    checked = Status(StatusCode::InvalidData,
                     "The undo journal entry " + entry.FilePath + " is damaged. " + entry.Problem);
  }
  // An edit that did not finish had every piece read whole and checked when it was parsed (the
  // pieces after the first that fails are dropped): reading them again would find nothing more.
  const bool parsedWhole = entry.State == EntryState::Recording && !after;
  if (checked) {
    meter.Plan((parsedWhole ? 0 : VerifyWork(entry, after, checkState)) +
               (checkState ? CheckWork(entry, !after) : 0) + ApplyWork(entry, after));
    if (!parsedWhole) checked = VerifyPieces(entry, after, checkState, meter);
  }
  if (checked) return Status::Ok();
  return SetAsideDamaged(entry, verb, checked);
}

Status Journal::SetAsideDamaged(JournalEntry& entry, const std::string& verb, const Status& why) {
  (void)SetAside(entry, why);
  return Status(StatusCode::InvalidData,
                "Cannot " + verb + " " + entry.Description + ": " + why.Message() +
                    " Nothing was written; the entry was set aside as " + entry.FilePath +
                    " and later edits can still be undone.");
}

// The files must be as the whole history says, not only where this entry wrote: before an undo,
// the edit after this one (undone) must be found undone; before a redo, the edit before it (done)
// must be found done. An entry that lost its last marks to damage would else have an edit undone
// or redone out of turn, into a state none of the edits produced.
Status Journal::CheckNeighbour(FileStream& library, const JournalEntry& entry, bool redo,
                               const std::string& verb, ActionProgress& meter) {
  const auto at = static_cast<size_t>(&entry - FEntries.data());
  const size_t neighbour = redo ? at - 1 : at + 1;
  if ((redo && at == 0) || neighbour >= FEntries.size()) return Status::Ok();
  JournalEntry& other = FEntries[neighbour];
  if (!other.Sound()) return Status::Ok();  // a damaged one stops undo and redo by itself
  if (Status parsed = Parse(other); !parsed || !other.Sound()) return Status::Ok();
  meter.Plan(CheckWork(other, redo));
  if (Status checked = CheckState(library, other, redo, false, verb, meter, true); !checked) {
    return Status(StatusCode::Refused, NeighbourChangedText(verb, entry, other, redo));
  }
  return Status::Ok();
}

Status Journal::Undo(FileStream& library, Progress* progress) {
  const ParseNextOnExit parseNext{*this};
  ActionProgress meter(progress);
  if (FRecorder != nullptr) return Status(StatusCode::Refused, "An edit is being recorded.");
  if (Status refreshed = Refresh(library); !refreshed) return refreshed;
  const JournalEntry* next = NextUndo();
  if (next == nullptr) return Status(StatusCode::Refused, NothingText(false));
  JournalEntry& entry = FEntries[static_cast<size_t>(next - FEntries.data())];
  if (Status ready = Prepare(entry, false, "undo", true, meter); !ready) return ready;
  if (Status checked = CheckNeighbour(library, entry, false, "undo", meter); !checked) {
    return checked;
  }
  bool damaged = false;
  const int64_t sizeBefore = entry.Size;
  if (Status checked =
          CheckState(library, entry, true, !entry.AfterKept, "undo", meter, false, &damaged);
      !checked) {
    return damaged ? SetAsideDamaged(entry, "undo", checked) : checked;
  }
  const int64_t kept = entry.Size - sizeBefore;  // the bytes the edit wrote, kept for redo
  if (Status marked = Mark(entry, EntryState::Undoing); !marked) return marked;
  const bool flush = !MarksBeforeFlush(library, entry, false);
  if (Status applied = ApplyPieces(library, entry, false, "undo", meter, flush); !applied) {
    if (Restore(library, entry, true, meter)) {
      return Status(applied.Code(), applied.Message() + " The library was left as it was.");
    }
    return Status(applied.Code(), applied.Message() +
                                      " The next time the library is opened, it can be put back "
                                      "as it was.");
  }
  if (Status marked = Mark(entry, EntryState::Undone, !flush); !marked) return marked;
  PruneState(kept);  // the bytes kept for redo count too
  meter.Finish();
  return Status::Ok();
}

Status Journal::Redo(FileStream& library, Progress* progress) {
  const ParseNextOnExit parseNext{*this};
  ActionProgress meter(progress);
  if (FRecorder != nullptr) return Status(StatusCode::Refused, "An edit is being recorded.");
  if (Status refreshed = Refresh(library); !refreshed) return refreshed;
  const JournalEntry* next = NextRedo();
  if (next == nullptr) return Status(StatusCode::Refused, NothingText(true));
  JournalEntry& entry = FEntries[static_cast<size_t>(next - FEntries.data())];
  if (Status ready = Prepare(entry, true, "redo", true, meter); !ready) return ready;
  if (Status checked = CheckNeighbour(library, entry, true, "redo", meter); !checked) {
    return checked;
  }
  bool damaged = false;
  if (Status checked = CheckState(library, entry, false, false, "redo", meter, false, &damaged);
      !checked) {
    return damaged ? SetAsideDamaged(entry, "redo", checked) : checked;
  }
  if (Status marked = Mark(entry, EntryState::Redoing); !marked) return marked;
  const bool flush = !MarksBeforeFlush(library, entry, true);
  if (Status applied = ApplyPieces(library, entry, true, "redo", meter, flush); !applied) {
    if (Restore(library, entry, false, meter)) {
      return Status(applied.Code(), applied.Message() + " The library was left as it was.");
    }
    return Status(applied.Code(), applied.Message() +
                                      " The next time the library is opened, it can be put back "
                                      "as it was.");
  }
  if (Status marked = Mark(entry, EntryState::Done, !flush); !marked) return marked;
  PruneState(0);  // its marks
  meter.Finish();
  return Status::Ok();
}

Status Journal::RollBack(FileStream& library, Progress* progress) {
  const ParseNextOnExit parseNext{*this};
  ActionProgress meter(progress);
  if (FRecorder != nullptr) return Status(StatusCode::Refused, "An edit is being recorded.");
  if (Status refreshed = Refresh(library); !refreshed) return refreshed;
  const JournalEntry* waiting = Interrupted();
  if (waiting == nullptr) {
    meter.Finish();
    return Status::Ok();
  }
  const size_t at = static_cast<size_t>(waiting - FEntries.data());
  JournalEntry& entry = FEntries[at];
  const bool toAfter = entry.State == EntryState::Undoing;
  if (Status ready = Prepare(entry, toAfter, "restore", false, meter); !ready) return ready;
  Status restored;
  switch (entry.State) {
    case EntryState::Undoing:
    case EntryState::Redoing:
      restored = Restore(library, entry, toAfter, meter);
      break;
    default: {
      // An unfinished edit put back is dropped once the library is on disk: at once, or (marked
      // rolled back, unsettled) by the next action or Settle.
      const bool flush = !MarksBeforeFlush(library, entry, false);
      restored = ApplyPieces(library, entry, false, "restore", meter, flush);
      if (restored) {
        restored = flush ? Remove(at) : Mark(entry, EntryState::RolledBack, true);
      }
    }
  }
  if (restored) {
    PruneState(0);  // its marks
    meter.Finish();
  }
  return restored;
}

}  // namespace vorl
