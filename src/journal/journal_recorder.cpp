#include "journal/journal_recorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "journal/action_progress.h"
#include "journal/entry_files.h"
#include "journal/entry_format.h"
#include "journal/journal_folder.h"
#include "journal/little_endian.h"
#include "library/index_path.h"
#include "platform/paths.h"

namespace vorl {

using namespace entry_format;

Status Journal::Recorder::Register(const FileStream& file, uint8_t& number) {
  for (size_t i = 0; i < FStreamPaths.size(); ++i) {
    if (FStreamPaths[i] == file.Path()) {
      number = static_cast<uint8_t>(i);
      return Status::Ok();
    }
  }
  // The library, and else only its index: undo finds each by its role beside the library. The
  // library is recorded by the name that leads to it now (the stream's may be an old one).
  const bool library = FEntry.Files.empty();
  std::string path = FJournal.LibraryName();
  if (!library) {
    char* real = ::realpath(file.Path().c_str(), nullptr);
    path = real != nullptr ? real : file.Path();
    std::free(real);
  }
  if (!library && (FJournal.IndexPath().empty() || path != FJournal.IndexPath())) {
    return Status(StatusCode::Refused, "An edit recorded for undo may change only the library " +
                                           FJournal.LibraryName() + " and its index file.");
  }
  const int64_t length = file.Size();
  if (length < 0) return Status(StatusCode::ReadFailed, "Cannot read file " + file.Path() + ".");
  number = static_cast<uint8_t>(FEntry.Files.size());
  const uint8_t role = library ? kLibraryRole : kIndexRole;
  FEntry.Files.push_back({path, role, length, length, 0, 0});
  FStreamPaths.push_back(file.Path());
  Before.emplace_back();
  After.emplace_back();
  std::vector<uint8_t> prefix;
  PutValue<uint8_t>(prefix, number);
  PutValue<uint8_t>(prefix, role);
  PutValue<int64_t>(prefix, length);
  Put(prefix, path.data(), path.size());
  AppendRecord(Pending, FEntry.Size, kFileRecord, prefix);
  return Status::Ok();
}

Status Journal::Recorder::Growing(const FileStream& file) {
  uint8_t number = 0;
  return Register(file, number);
}

Status Journal::Recorder::Replacing(const FileStream& file, int64_t offset,
                                    std::span<const uint8_t> before,
                                    std::span<const uint8_t> after) {
  if (before.size() != after.size() || offset < 0) {
    return Status(StatusCode::InvalidData, "A change noted for undo does not fit its file.");
  }
  uint8_t number = 0;
  if (Status registered = Register(file, number); !registered) return registered;
  if (before.empty()) return Status::Ok();
  const int64_t recordAt =
      AppendRecord(Pending, FEntry.Size, kBeforeRecord, PiecePrefix(number, offset), before);
  const auto length = static_cast<int64_t>(before.size());
  FEntry.Before.push_back(
      {number, offset, length, recordAt, kRecordBytes + kPieceHeadBytes + length});
  Before[number].Update(before.data(), before.size());
  After[number].Update(after.data(), after.size());
  return WriteAhead();
}

Status Journal::Recorder::Translating(const FileStream& file, int64_t offset,
                                      std::span<const uint8_t> before,
                                      std::span<const uint8_t> after,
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
    FEntry.Tables.emplace_back();
    std::copy(table.begin(), table.end(), FEntry.Tables.back().begin());
    AppendRecord(Pending, FEntry.Size, kTableRecord, table);
  }
  const auto tableNumber = static_cast<uint32_t>(FEntry.Tables.size() - 1);
  const auto length = static_cast<int64_t>(before.size());
  // The record is made in place at the end of what waits to be written (its payload can be as
  // large as the stretch, and is not copied again): its size and checksum are filled in after.
  const size_t at = Pending.size();
  const int64_t recordAt = FEntry.Size + static_cast<int64_t>(at);
  PutValue<uint32_t>(Pending, kTranslatedRecord);
  PutValue<uint64_t>(Pending, 0);
  PutValue<uint8_t>(Pending, number);
  PutValue<int64_t>(Pending, offset);
  PutValue<uint32_t>(Pending, tableNumber);
  PutValue<int64_t>(Pending, length);
  FTranslation->Encode(offset, before, Pending, after);
  const size_t payload = Pending.size() - at - kHeadBytes;
  StoreValue<uint64_t>(Pending.data() + at + 4, payload);
  const uint64_t checksum =
      Checksum(kTranslatedRecord, {Pending.data() + at + kHeadBytes, payload});
  PutValue<uint64_t>(Pending, checksum);
  PutValue<uint64_t>(Pending, payload);
  FEntry.Before.push_back({number, offset, length, recordAt,
                           kRecordBytes + static_cast<int64_t>(payload), true, tableNumber});
  return WriteAhead();
}

Status Journal::Recorder::WriteAhead() {
  if (static_cast<int64_t>(Pending.size()) < kWriteBatchBytes) return Status::Ok();
  // Many megabytes noted before a flush (a Colour Replace that keeps the former bytes) go to the
  // file now, and the disk starts writing them: the flush then waits only for the last of them,
  // and what waits in memory stays small. Records written ahead of their batch's flush record
  // are what a crash before that flush would leave anyway: a torn batch, whose edit never wrote.
  if (Status written =
          File.WriteAt(FEntry.Size, Pending.data(), static_cast<int64_t>(Pending.size()));
      !written) {
    return CannotKeep(written);
  }
  File.StartWriteback(FEntry.Size, static_cast<int64_t>(Pending.size()));
  FEntry.Size += static_cast<int64_t>(Pending.size());
  Pending.clear();
  return Status::Ok();
}

Status Journal::Recorder::Flush() {
  if (Status written = WriteNoted(); !written) return written;
  return SyncWritten();
}

Status Journal::Recorder::WriteNoted() {
  if (Pending.empty()) return Status::Ok();
  AppendRecord(Pending, FEntry.Size, kFlushRecord, {});
  if (Status written =
          File.WriteAt(FEntry.Size, Pending.data(), static_cast<int64_t>(Pending.size()));
      !written) {
    return CannotKeep(written);
  }
  FEntry.Size += static_cast<int64_t>(Pending.size());
  Pending.clear();
  return Status::Ok();
}

Status Journal::Recorder::SyncWritten() {
  Status status = File.Sync();
  if (status && !FNamed) {
    // The entry's first bytes are on disk: it gets its name now, and the name must reach the
    // disk too, or a crash could lose the entry and with it the way back.
    status = File.NameFile();
    if (status) SyncFolderOf(File.Path());
    FNamed = status.IsOk();
  }
  if (status) return status;
  return CannotKeep(status);
}

Status Journal::Recorder::CannotKeep(const Status& why) const {
  // Said so that the user knows that what the journal could not keep was not written.
  return Status(why.Code(), "The undo journal of " + FEntry.Files[0].Path +
                                " cannot be written, so the edit stopped before changing "
                                "what it could not keep. " +
                                why.Message());
}

std::string Journal::IndexPath() const {
  return FLibraryPath.empty() ? std::string() : IndexPathOf(FLibraryPath);
}

Status Journal::Begin(FileStream& library, EditKind kind, const std::string& description) {
  if (!IsOpen()) return Status(StatusCode::OpenFailed, "The undo journal is not open.");
  if (FRecorder != nullptr) return Status(StatusCode::Refused, "Another edit is being recorded.");
  const auto cannot = [&library](const Status& why) {
    return Status(why.Code(), "The undo journal of " + library.Path() +
                                  " cannot be written, so the library was not changed. " +
                                  why.Message());
  };
  if (Status refreshed = Refresh(library); !refreshed) return refreshed;
  if (const JournalEntry* waiting = Interrupted(); waiting != nullptr) {
    return Status(StatusCode::Refused,
                  InterruptedText(*waiting) + "; restore the library (undo) before editing it.");
  }
  // The folders are made private (0700) whatever the umask: entries hold the user's pictures.
  const std::string journals = FFolder.substr(0, FFolder.rfind('/'));
  const std::string program = journals.substr(0, journals.rfind('/'));
  if (!CreateFolders(program.substr(0, program.rfind('/')))) {
    return cannot(
        Status(StatusCode::CreateFailed,
               "Cannot create the folder " + program.substr(0, program.rfind('/')) + "."));
  }
  for (const std::string& folder : {program, journals, FFolder}) {
    bool exists = false;
    if (Status made = CheckFolder(folder, true, exists); !made) return cannot(made);
  }
  JournalEntry entry;
  entry.Number = FLastNumber + 1;
  entry.FilePath = FFolder + "/" + EntryName(entry.Number);
  entry.Kind = kind;
  entry.Description = description;
  entry.Time = static_cast<int64_t>(std::time(nullptr));
  entry.Parsed = true;
  FEntries.push_back(std::move(entry));
  FLastNumber = FEntries.back().Number;
  JournalEntry& added = FEntries.back();
  FRecorder = std::make_unique<Recorder>(*this, added);
  auto fail = [this](Status status) {
    FRecorder.reset();
    ::unlink(FEntries.back().FilePath.c_str());
    FEntries.pop_back();
    return status;
  };
  // The entry's file has no name until its first bytes are on disk (Recorder::Flush): an edit
  // stopped before that leaves no empty entry, which would count as damaged and stop undo there.
  if (Status created = FRecorder->File.OpenUnnamed(FFolder, added.FilePath); !created) {
    return fail(cannot(created));
  }
  std::vector<uint8_t> prefix;
  PutValue<uint32_t>(prefix, kFormatVersion);
  PutValue<uint8_t>(prefix, static_cast<uint8_t>(kind));
  PutValue<int64_t>(prefix, added.Time);
  PutValue<uint16_t>(prefix, static_cast<uint16_t>(FKey.size()));
  Put(prefix, FKey.data(), FKey.size());
  Put(prefix, description.data(), std::min<size_t>(description.size(), 4096));
  FRecorder->SealAt = AppendRecord(FRecorder->Pending, 0, kHeaderRecord, prefix) +
                      static_cast<int64_t>(FRecorder->Pending.size());
  const std::vector<uint8_t> seal = SealRecord(0);
  Put(FRecorder->Pending, seal.data(), seal.size());
  uint8_t number = 0;
  if (Status registered = FRecorder->Register(library, number); !registered) {
    return fail(registered);
  }
  return Status::Ok();
}

ChangeLog* Journal::Log() { return FRecorder.get(); }

Status Journal::Finish(FileStream& library) {
  if (FRecorder == nullptr) return Status::Ok();
  const ParseNextOnExit parseNext{*this};
  Status finished = FinishRecording(library);
  if (finished || FRecorder == nullptr) return finished;
  // The edit is in the library but its entry cannot be completed: it is dropped, so that it is
  // not taken for an interrupted edit and further edits can be recorded.
  (void)FRecorder->File.Close();
  FRecorder.reset();
  FEntries.back()
      .UnsettledBoot.clear();  // its done mark may be written: it is dropped all the same
  (void)Remove(FEntries.size() - 1);
  return Status(finished.Code(), "The edit of " + library.Path() +
                                     " was made, but it cannot be undone. " + finished.Message());
}

Status Journal::FinishRecording(FileStream& library) {
  JournalEntry& entry = FEntries.back();
  bool changed = !entry.Before.empty();
  EntryFiles files(library, entry, IndexPath());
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
      FRecorder->After[i].Update(block.data(), block.size());
    }
    file.HashBefore = FRecorder->Before[i].Value();
    file.HashAfter = FRecorder->After[i].Value();
  }
  if (!changed) {  // nothing to take back
    FRecorder.reset();
    ::unlink(entry.FilePath.c_str());
    FEntries.pop_back();
    return Status::Ok();
  }
  // The edit's bytes are on disk before the entry says it is done, unless every one of them was
  // translated through a table (see OnlyTranslated).
  if (!entry.OnlyTranslated()) {
    if (Status synced = files.SyncAll(); !synced) return synced;
  }
  std::vector<uint8_t> prefix;
  PutValue<uint32_t>(prefix, static_cast<uint32_t>(entry.Files.size()));
  for (size_t i = 0; i < entry.Files.size(); ++i) {
    PutValue<uint8_t>(prefix, static_cast<uint8_t>(i));
    PutValue<int64_t>(prefix, entry.Files[i].LengthAfter);
    PutValue<uint64_t>(prefix, entry.Files[i].HashBefore);
    PutValue<uint64_t>(prefix, entry.Files[i].HashAfter);
  }
  AppendRecord(FRecorder->Pending, entry.Size, kDoneRecord, prefix);
  if (Status flushed = FRecorder->Flush(); !flushed) return flushed;
  const int64_t doneEnd = entry.Size;
  // A rewrite through tables was not flushed: the entry is marked done unsettled (with the boot)
  // before it is sealed, so that it is never dropped before the library is on disk (Settle), and
  // is taken as cut short after a restart of the machine.
  if (entry.OnlyTranslated() && !FBoot.empty()) {
    if (Status marked = AppendMark(FRecorder->File, entry, EntryState::Done, true); !marked) {
      return marked;
    }
  }
  // The seal says the entry was done and how long it was then: an entry cut short later is then
  // told from an edit a crash cut short, and never rolled back as one.
  const std::vector<uint8_t> seal = SealRecord(doneEnd);
  if (Status sealed = FRecorder->File.WriteAt(FRecorder->SealAt, seal.data(),
                                              static_cast<int64_t>(seal.size()));
      !sealed) {
    return sealed;
  }
  if (Status synced = FRecorder->File.Sync(); !synced) return synced;
  // Done is on disk; a failed close of the entry's file loses nothing.
  (void)FRecorder->File.Close();
  FRecorder.reset();
  entry.State = EntryState::Done;
  entry.DoneEnd = doneEnd;
  // Edits taken back are gone once another edit is made.
  for (size_t at = FEntries.size() - 1; at-- > 0;) {
    if (FEntries[at].State == EntryState::Undone) (void)Remove(at);  // else dropped by Prune later
  }
  Prune();
  PruneState(entry.Size);
  return Status::Ok();
}

Status Journal::Abandon(FileStream& library) {
  if (FRecorder == nullptr) return Status::Ok();
  const ParseNextOnExit parseNext{*this};
  FRecorder->Pending.clear();  // never flushed: none of it was written to the library
  const bool named = FRecorder->File.HasName();
  (void)FRecorder->File.Close();
  FRecorder.reset();
  if (!named) {  // never flushed at all: the library was not touched, and there is no file
    FEntries.pop_back();
    return Status::Ok();
  }
  JournalEntry& entry = FEntries.back();
  // Pieces written ahead of a flush that never came are put back too: the library was not written
  // for them, so putting back what it still holds changes nothing.
  std::erase_if(entry.Before, [&entry](const JournalPiece& piece) {
    return piece.RecordAt + piece.RecordSize > entry.Size;
  });
  ActionProgress quiet(nullptr);
  if (Status restored = ApplyPieces(library, entry, false, "roll back", quiet, true); !restored) {
    return restored;  // stays interrupted: the next open offers it again
  }
  return Remove(FEntries.size() - 1);
}

}  // namespace vorl
