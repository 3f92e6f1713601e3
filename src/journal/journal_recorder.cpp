#include "journal/journal_recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "journal/entry_files.h"
#include "journal/entry_states.h"
#include "journal/entry_writer.h"
#include "journal/records/record_frame.h"
#include "journal/records/records.h"
#include "platform/paths.h"

namespace vorl {

using namespace records;

EntryRecorder::EntryRecorder(JournalEntry& entry, std::string libraryName, std::string indexPath,
                             std::string key)
    : FEntry(entry),
      FLibraryName(std::move(libraryName)),
      FIndexPath(std::move(indexPath)),
      FKey(std::move(key)) {}

Status EntryRecorder::Start(const std::string& folder) {
  if (Status created = FFile.OpenUnnamed(folder, FEntry.FilePath); !created) return created;
  HeaderRecord header;
  header.Kind = FEntry.Kind;
  header.Time = FEntry.Time;
  header.Key = FKey;
  header.Description = FEntry.Description.substr(
      0, std::min(FEntry.Description.size(), HeaderRecord::kMaxDescriptionBytes));
  AppendRecord(FPending, 0, header);
  FSealAt = static_cast<int64_t>(FPending.size());
  AppendRecord(FPending, 0, SealRecord{0});
  return Status::Ok();
}

Status EntryRecorder::Register(const FileStream& file, uint8_t& number) {
  for (size_t i = 0; i < FStreamPaths.size(); ++i) {
    if (FStreamPaths[i] == file.Path()) {
      number = static_cast<uint8_t>(i);
      return Status::Ok();
    }
  }
  // The library, and else only its index: undo finds each by its role beside the library. The
  // library is recorded by the name that leads to it now (the stream's may be an old one).
  const bool library = FEntry.Files.empty();
  std::string path = FLibraryName;
  if (!library) {
    char* real = ::realpath(file.Path().c_str(), nullptr);
    path = real != nullptr ? real : file.Path();
    std::free(real);
  }
  if (!library && (FIndexPath.empty() || path != FIndexPath)) {
    return Status(StatusCode::Refused, "An edit recorded for undo may change only the library " +
                                           FLibraryName + " and its index file.");
  }
  const int64_t length = file.Size();
  if (length < 0) return Status(StatusCode::ReadFailed, "Cannot read file " + file.Path() + ".");
  number = static_cast<uint8_t>(FEntry.Files.size());
  const uint8_t role = library ? kLibraryRole : kIndexRole;
  FEntry.Files.push_back({path, role, length, length, 0, 0});
  FStreamPaths.push_back(file.Path());
  FBefore.emplace_back();
  FAfter.emplace_back();
  AppendRecord(FPending, FEntry.Size, FileRecord{number, role, length, path});
  return Status::Ok();
}

Status EntryRecorder::Growing(const FileStream& file) {
  uint8_t number = 0;
  return Register(file, number);
}

Status EntryRecorder::Replacing(const FileStream& file, int64_t offset,
                                std::span<const uint8_t> before, std::span<const uint8_t> after) {
  if (before.size() != after.size() || offset < 0) {
    return Status(StatusCode::InvalidData, "A change noted for undo does not fit its file.");
  }
  uint8_t number = 0;
  if (Status registered = Register(file, number); !registered) return registered;
  if (before.empty()) return Status::Ok();
  const int64_t recordAt =
      AppendRecord(FPending, FEntry.Size, BeforeRecord{{number, offset}, before});
  const auto length = static_cast<int64_t>(before.size());
  FEntry.Before.push_back(
      {number, offset, length, recordAt, kRecordBytes + kPieceHeadBytes + length});
  FBefore[number].Update(before.data(), before.size());
  FAfter[number].Update(after.data(), after.size());
  return WriteAhead();
}

Status EntryRecorder::Translating(const FileStream& file, int64_t offset,
                                  std::span<const uint8_t> before, std::span<const uint8_t> after,
                                  std::span<const uint8_t, 256> table) {
  if (offset < 0) {
    return Status(StatusCode::InvalidData, "A change noted for undo does not fit its file.");
  }
  uint8_t number = 0;
  if (Status registered = Register(file, number); !registered) return registered;
  if (before.empty()) return Status::Ok();
  if (FTranslation == nullptr ||
      !std::equal(table.begin(), table.end(), FTranslation->Table().begin())) {
    FTranslation = std::make_unique<Translation>(table);
    TableRecord record;
    std::copy(table.begin(), table.end(), record.Table.begin());
    FEntry.Tables.push_back(record.Table);
    AppendRecord(FPending, FEntry.Size, record);
  }
  const auto tableNumber = static_cast<uint32_t>(FEntry.Tables.size() - 1);
  const auto length = static_cast<int64_t>(before.size());
  // The record is made in place at the end of what waits to be written (what Translation keeps
  // can be as large as the stretch, and is not copied again).
  const int64_t recordAt = FEntry.Size + static_cast<int64_t>(FPending.size());
  RecordBuilder record(FPending, kTranslatedRecord);
  EncodeFields(TranslatedHead{number, offset, tableNumber, length}, FPending);
  FTranslation->Encode(offset, before, FPending, after);
  const int64_t recordSize = record.End();
  FEntry.Before.push_back({number, offset, length, recordAt, recordSize, true, tableNumber});
  return WriteAhead();
}

Status EntryRecorder::WriteAhead() {
  if (static_cast<int64_t>(FPending.size()) < kWriteBatchBytes) return Status::Ok();
  // Many megabytes noted before a flush (a Colour Replace that keeps the former bytes) go to the
  // file now, and the disk starts writing them: the flush then waits only for the last of them,
  // and what waits in memory stays small. Records written ahead of their batch's flush record
  // are what a crash before that flush would leave anyway: a torn batch, whose edit never wrote.
  if (Status written =
          FFile.WriteAt(FEntry.Size, FPending.data(), static_cast<int64_t>(FPending.size()));
      !written) {
    return CannotKeep(written);
  }
  FFile.StartWriteback(FEntry.Size, static_cast<int64_t>(FPending.size()));
  FEntry.Size += static_cast<int64_t>(FPending.size());
  FPending.clear();
  return Status::Ok();
}

Status EntryRecorder::Flush() {
  if (Status written = WriteNoted(); !written) return written;
  return SyncWritten();
}

Status EntryRecorder::WriteNoted() {
  if (FPending.empty()) return Status::Ok();
  AppendRecord(FPending, FEntry.Size, FlushRecord{});
  if (Status written =
          FFile.WriteAt(FEntry.Size, FPending.data(), static_cast<int64_t>(FPending.size()));
      !written) {
    return CannotKeep(written);
  }
  FEntry.Size += static_cast<int64_t>(FPending.size());
  FPending.clear();
  return Status::Ok();
}

Status EntryRecorder::SyncWritten() {
  Status status = FFile.Sync();
  if (status && !FNamed) {
    // The entry's first bytes are on disk: it gets its name now, and the name must reach the
    // disk too, or a crash could lose the entry and with it the way back.
    status = FFile.NameFile();
    if (status) SyncFolderOf(FFile.Path());
    FNamed = status.IsOk();
  }
  if (status) return status;
  return CannotKeep(status);
}

Status EntryRecorder::CannotKeep(const Status& why) const {
  // Said so that the user knows that what the journal could not keep was not written.
  return Status(why.Code(), "The undo journal of " + FEntry.Files[0].Path +
                                " cannot be written, so the edit stopped before changing "
                                "what it could not keep. " +
                                why.Message());
}

Status EntryRecorder::Complete(FileStream& library, const std::string& boot, bool& changed) {
  JournalEntry& entry = FEntry;
  changed = !entry.Before.empty();
  EntryFiles files(library, entry, FIndexPath);
  DoneRecord done;
  for (size_t i = 0; i < entry.Files.size(); ++i) {
    FileStream* stream = nullptr;
    if (Status got = files.Get(i, stream); !got) return got;
    JournalFile& file = entry.Files[i];
    file.LengthAfter = stream->Size();
    if (file.LengthAfter < 0) {
      return Status(StatusCode::ReadFailed, "Cannot read file " + file.Path + ".");
    }
    std::vector<uint8_t> block;
    for (int64_t at = file.FormerLength; at < file.LengthAfter; at += kCopyBytes) {
      changed = true;
      const int64_t want = std::min(kCopyBytes, file.LengthAfter - at);
      block.resize(static_cast<size_t>(want));
      if (stream->ReadAt(at, block.data(), want) != want) {
        return Status(StatusCode::ReadFailed, "Cannot read file " + file.Path + ".");
      }
      FAfter[i].Update(block.data(), block.size());
    }
    file.HashBefore = FBefore[i].Value();
    file.HashAfter = FAfter[i].Value();
    done.Files.push_back(
        {static_cast<uint8_t>(i), file.LengthAfter, file.HashBefore, file.HashAfter});
  }
  if (!changed) return Status::Ok();  // nothing to take back
  // The edit's bytes are on disk before the entry says it is done, unless every one of them was
  // translated through a table (see OnlyTranslated).
  if (!entry.OnlyTranslated()) {
    if (Status synced = files.SyncAll(); !synced) return synced;
  }
  // A rewrite through tables was not flushed: the entry is marked done unsettled (with the boot)
  // before it is sealed, so that it is never dropped before the library is on disk (Settle), and
  // is taken as cut short after a restart of the machine.
  const EntryStep finish =
      Step(entry.Status(), EntryEvent::Finish, entry.OnlyTranslated() && !boot.empty());
  if (!finish.Allowed) return StepRefused(entry, EntryEvent::Finish);
  AppendRecord(FPending, entry.Size, done);
  if (Status flushed = Flush(); !flushed) return flushed;
  const int64_t doneEnd = entry.Size;
  // The done record says done; only a state it cannot say (unsettled) needs a mark after it.
  if (finish.Next.Unsettled) {
    if (Status marked = TakeStep(FFile, entry, finish, boot); !marked) return marked;
  }
  // The seal says the entry was done and how long it was then: an entry cut short later is then
  // told from an edit a crash cut short, and never rolled back as one.
  const std::vector<uint8_t> seal = FramedRecord(SealRecord{doneEnd});
  if (Status sealed = FFile.WriteAt(FSealAt, seal.data(), static_cast<int64_t>(seal.size()));
      !sealed) {
    return sealed;
  }
  if (Status synced = FFile.Sync(); !synced) return synced;
  // Done is on disk; a failed close of the entry's file loses nothing.
  (void)FFile.Close();
  entry.Take(finish.Next, boot);
  entry.DoneEnd = doneEnd;
  return Status::Ok();
}

bool EntryRecorder::Stop() {
  FPending.clear();  // never written: none of it reached the library either
  const bool named = FFile.HasName();
  (void)FFile.Close();
  return named;
}

}  // namespace vorl
