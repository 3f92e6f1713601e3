#include "journal/journal.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>

#include "journal/little_endian.h"
#include "journal/stream_hash.h"
#include "journal/translated_bytes.h"
#include "platform/paths.h"

namespace vorl {

namespace {

// An entry's file is a sequence of records: type (u32), payload size (u64), payload, checksum
// (u64, the hash of the type, size and payload). Records are only ever appended; a record cut
// short by a crash fails its checksum and ends the entry where it began.
enum RecordType : uint32_t {
  kBeginRecord = 1,   // kind (u8), time (i64), description
  kFileRecord = 2,    // file number (u8), former length (i64), path
  kBeforeRecord = 3,  // file number (u8), offset (i64), the bytes an edit replaced
  kDoneRecord = 4,    // count (u32), then per file: number (u8), length, hash before, hash after
  kAfterRecord = 5,   // file number (u8), offset (i64), the bytes an edit wrote or appended
  kMarkRecord = 6,    // the state an undo or redo enters (u8)
  kTableRecord = 7,   // the table the translated stretches noted next go through (256 bytes)
  // file number (u8), offset (i64), table number (u32), length (i64), then what Translation keeps
  kTranslatedRecord = 8,
};
constexpr int64_t kHeadBytes = 12;
constexpr int64_t kPieceHeadBytes = 9;  // file number and offset before a piece's bytes
constexpr int64_t kTranslatedHeadBytes = 21;
constexpr int64_t kMaxRecordBytes = int64_t{1} << 32;
constexpr int64_t kCopyBytes = int64_t{1} << 20;
constexpr int64_t kWriteBatchBytes = int64_t{8} << 20;
constexpr const char* kEntrySuffix = ".edit";

void Put(std::vector<uint8_t>& out, const void* data, size_t size) {
  const auto* in = static_cast<const uint8_t*>(data);
  out.insert(out.end(), in, in + size);
}

uint64_t Checksum(uint32_t type, std::span<const uint8_t> payload1,
                  std::span<const uint8_t> payload2 = {}) {
  uint8_t head[kHeadBytes];
  StoreValue<uint32_t>(head, type);
  StoreValue<uint64_t>(head + 4, payload1.size() + payload2.size());
  StreamHash hash;
  hash.Update(head, sizeof head);
  hash.Update(payload1.data(), payload1.size());
  hash.Update(payload2.data(), payload2.size());
  return hash.Value();
}

// Appends a record whose payload is `prefix` followed by `bytes`; returns where it starts.
int64_t AppendRecord(std::vector<uint8_t>& out, int64_t fileAt, uint32_t type,
                     std::span<const uint8_t> prefix, std::span<const uint8_t> bytes = {}) {
  const int64_t at = fileAt + static_cast<int64_t>(out.size());
  PutValue<uint32_t>(out, type);
  PutValue<uint64_t>(out, prefix.size() + bytes.size());
  Put(out, prefix.data(), prefix.size());
  Put(out, bytes.data(), bytes.size());
  PutValue<uint64_t>(out, Checksum(type, prefix, bytes));
  return at;
}

std::vector<uint8_t> PiecePrefix(uint8_t file, int64_t offset) {
  std::vector<uint8_t> prefix;
  PutValue<uint8_t>(prefix, file);
  PutValue<int64_t>(prefix, offset);
  return prefix;
}

Status JournalReadFailure(const std::string& path) {
  return Status(StatusCode::ReadFailed,
                "Cannot read the undo journal file " + path + ". It is damaged or unreadable.");
}

// Reads an entry's file through a window of a megabyte: an entry may hold tens of thousands of
// small records (a Colour Replace notes one per image), read one after another, forward when the
// entry is parsed or redone and backward when it is undone.
class RecordReader {
 public:
  explicit RecordReader(FileStream& file) : FFile(file) {}

  bool Read(int64_t at, uint8_t* out, int64_t count) {
    if (count > kWindowBytes) return FFile.ReadAt(at, out, count) == count;
    if (at < FAt || at + count > FAt + FSize) {
      const bool backward = at < FAt;
      FWindow.resize(static_cast<size_t>(kWindowBytes));
      FAt = backward ? std::max<int64_t>(0, at + count - kWindowBytes) : at;
      FSize = std::max<int64_t>(0, FFile.ReadAt(FAt, FWindow.data(), kWindowBytes));
      if (at + count > FAt + FSize) return false;
    }
    std::memcpy(out, FWindow.data() + (at - FAt), static_cast<size_t>(count));
    return true;
  }

 private:
  static constexpr int64_t kWindowBytes = int64_t{1} << 20;
  FileStream& FFile;
  std::vector<uint8_t> FWindow;
  int64_t FAt = 0;
  int64_t FSize = 0;
};

// Reads a piece's record whole and checks it; `bytes` gets the piece's bytes.
Status ReadPiece(const std::string& entryPath, RecordReader& entryFile, const JournalPiece& piece,
                 std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> record(static_cast<size_t>(piece.RecordSize));
  if (!entryFile.Read(piece.RecordAt, record.data(), piece.RecordSize)) {
    return JournalReadFailure(entryPath);
  }
  const int64_t payload = piece.RecordSize - kHeadBytes - 8;
  const uint64_t stored = GetValue<uint64_t>(record.data() + kHeadBytes + payload);
  const std::span<const uint8_t> body(record.data() + kHeadBytes, static_cast<size_t>(payload));
  if (Checksum(GetValue<uint32_t>(record.data()), body) != stored) {
    return JournalReadFailure(entryPath);
  }
  bytes.assign(body.begin() + (piece.Translated ? kTranslatedHeadBytes : kPieceHeadBytes),
               body.end());
  if (piece.Translated && !Translation::Fits(piece.Offset, piece.Length, bytes)) {
    return JournalReadFailure(entryPath);
  }
  return Status::Ok();
}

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

std::string ChangedText(const std::string& verb, const JournalEntry& entry,
                        const std::string& path) {
  return "Cannot " + verb + " " + entry.Description + ": the file " + path +
         " was changed by another program since. Nothing was written.";
}

// The library (file 0) through the caller's stream; other files through streams of their own.
class EntryFiles {
 public:
  EntryFiles(FileStream& library, const JournalEntry& entry) : FLibrary(library), FEntry(entry) {
    FOthers.resize(entry.Files.size());
  }
  Status Get(size_t file, FileStream*& stream) {
    if (file == 0) {
      stream = &FLibrary;
      return Status::Ok();
    }
    FileStream& other = FOthers[file];
    if (!other.IsOpen()) {
      if (Status opened = other.Open(FEntry.Files[file].Path, FileMode::ReadWrite); !opened) {
        return opened;
      }
    }
    stream = &other;
    return Status::Ok();
  }
  Status SyncAll() {
    if (Status synced = FLibrary.Sync(); !synced) return synced;
    for (FileStream& other : FOthers) {
      if (!other.IsOpen()) continue;
      if (Status synced = other.Sync(); !synced) return synced;
      if (Status closed = other.Close(); !closed) return closed;
    }
    return Status::Ok();
  }

 private:
  FileStream& FLibrary;
  const JournalEntry& FEntry;
  std::vector<FileStream> FOthers;
};

std::string FolderKey(const std::string& libraryPath, std::string& canonical) {
  struct stat info {};
  if (::stat(libraryPath.c_str(), &info) != 0) return {};
  char* real = ::realpath(libraryPath.c_str(), nullptr);
  canonical = real != nullptr ? real : libraryPath;
  std::free(real);
  StreamHash pathHash;
  pathHash.Update(canonical.data(), canonical.size());
  char key[96];
  std::snprintf(key, sizeof key, "%llx-%llx-%016llx", static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino),
                static_cast<unsigned long long>(pathHash.Value()));
  return key;
}

// Parses one entry's file; false when it holds not even a whole first record.
bool ParseEntry(const std::string& path, JournalEntry& entry) {
  FileStream file;
  if (!file.Open(path, FileMode::Read)) return false;
  RecordReader reader(file);
  const int64_t size = file.Size();
  entry.FilePath = path;
  int64_t at = 0;
  bool begun = false;
  bool done = false;
  std::vector<JournalPiece> pendingAfter;
  while (at + kHeadBytes + 8 <= size) {
    uint8_t head[kHeadBytes];
    if (!reader.Read(at, head, kHeadBytes)) break;
    const auto type = GetValue<uint32_t>(head);
    const auto payload = GetValue<int64_t>(head + 4);
    if (payload < 0 || payload > kMaxRecordBytes || at + kHeadBytes + payload + 8 > size) break;
    const int64_t recordSize = kHeadBytes + payload + 8;
    const bool piece = type == kBeforeRecord || type == kAfterRecord || type == kTranslatedRecord;
    const int64_t pieceHead = type == kTranslatedRecord ? kTranslatedHeadBytes : kPieceHeadBytes;
    if (piece && payload < pieceHead) break;
    // Small records are read and checked here, pieces when they are used (or below, for an edit
    // that did not finish), and the last record always: it may have been cut short.
    const bool check = !piece || at + recordSize == size;
    std::vector<uint8_t> body(static_cast<size_t>(check ? payload : pieceHead));
    if (!reader.Read(at + kHeadBytes, body.data(), static_cast<int64_t>(body.size()))) break;
    if (check) {
      uint8_t stored[8];
      if (!reader.Read(at + kHeadBytes + payload, stored, 8)) break;
      if (Checksum(type, body) != GetValue<uint64_t>(stored)) break;
    }
    const uint8_t* p = body.data();
    bool valid = true;
    switch (type) {
      case kBeginRecord:
        if (begun || payload < 9) {
          valid = false;
          break;
        }
        begun = true;
        entry.Kind = static_cast<EditKind>(p[0]);
        entry.Time = GetValue<int64_t>(p + 1);
        entry.Description.assign(reinterpret_cast<const char*>(p + 9),
                                 static_cast<size_t>(payload - 9));
        break;
      case kFileRecord:
        if (!begun || done || payload < 9 || p[0] != entry.Files.size()) {
          valid = false;
          break;
        }
        entry.Files.push_back(
            {std::string(reinterpret_cast<const char*>(p + 9), static_cast<size_t>(payload - 9)),
             GetValue<int64_t>(p + 1), 0, 0, 0});
        break;
      case kBeforeRecord:
      case kAfterRecord: {
        const JournalPiece piece{p[0], GetValue<int64_t>(p + 1), payload - kPieceHeadBytes, at,
                                 recordSize};
        if (!begun || piece.File >= entry.Files.size() || (type == kBeforeRecord) == done) {
          valid = false;
          break;
        }
        (type == kBeforeRecord ? entry.Before : pendingAfter).push_back(piece);
        break;
      }
      case kTableRecord:
        if (!begun || done || payload != 256) {
          valid = false;
          break;
        }
        entry.Tables.emplace_back();
        std::memcpy(entry.Tables.back().data(), p, 256);
        break;
      case kTranslatedRecord: {
        const JournalPiece piece{
            p[0], GetValue<int64_t>(p + 1), GetValue<int64_t>(p + 13), at, recordSize,
            true, GetValue<uint32_t>(p + 9)};
        if (!begun || done || piece.File >= entry.Files.size() ||
            piece.Table >= entry.Tables.size() || piece.Offset < 0 || piece.Length < 0) {
          valid = false;
          break;
        }
        entry.Before.push_back(piece);
        break;
      }
      case kDoneRecord: {
        if (!begun || done || payload < 4) {
          valid = false;
          break;
        }
        const auto count = GetValue<uint32_t>(p);
        if (count != entry.Files.size() || payload != 4 + 25 * int64_t{count}) {
          valid = false;
          break;
        }
        for (uint32_t i = 0; i < count; ++i) {
          const uint8_t* f = p + 4 + size_t{25} * i;
          JournalFile& changed = entry.Files[i];
          changed.LengthAfter = GetValue<int64_t>(f + 1);
          changed.HashBefore = GetValue<uint64_t>(f + 9);
          changed.HashAfter = GetValue<uint64_t>(f + 17);
        }
        done = true;
        entry.State = EntryState::Done;
        entry.DoneEnd = at + recordSize;
        break;
      }
      case kMarkRecord: {
        if (!done || payload != 1 || p[0] < static_cast<uint8_t>(EntryState::Done) ||
            p[0] > static_cast<uint8_t>(EntryState::Redoing)) {
          valid = false;
          break;
        }
        entry.State = static_cast<EntryState>(p[0]);
        if (entry.State == EntryState::Undoing && !entry.AfterKept) {
          entry.AfterKept = true;
          entry.After = pendingAfter;
        }
        break;
      }
      default:
        valid = false;
    }
    if (!valid) break;
    at += recordSize;
  }
  entry.Size = at;
  if (begun && !done) {
    // An unfinished edit is rolled back from its pieces: keep only those that came back whole
    // (the rest were never flushed, so the library never saw their writes).
    std::vector<uint8_t> bytes;
    for (size_t n = 0; n < entry.Before.size(); ++n) {
      if (!ReadPiece(path, reader, entry.Before[n], bytes)) {
        entry.Size = entry.Before[n].RecordAt;
        entry.Before.resize(n);
        break;
      }
    }
  }
  return begun && !entry.Files.empty();
}

}  // namespace

// ---- Recording an edit
// ---------------------------------------------------------------------------

class Journal::Recorder : public ChangeLog {
 public:
  Recorder(Journal& journal, JournalEntry& entry) : FJournal(journal), FEntry(entry) {}

  FileStream File;
  std::vector<uint8_t> Pending;
  std::vector<StreamHash> Before;
  std::vector<StreamHash> After;

  Status Register(const FileStream& file, uint8_t& number) {
    for (size_t i = 0; i < FEntry.Files.size(); ++i) {
      if (FEntry.Files[i].Path == file.Path()) {
        number = static_cast<uint8_t>(i);
        return Status::Ok();
      }
    }
    if (FEntry.Files.size() >= 255) {
      return Status(StatusCode::Refused, "An edit may change at most 255 files.");
    }
    const int64_t length = file.Size();
    if (length < 0) return Status(StatusCode::ReadFailed, "Cannot read file " + file.Path() + ".");
    number = static_cast<uint8_t>(FEntry.Files.size());
    FEntry.Files.push_back({file.Path(), length, length, 0, 0});
    Before.emplace_back();
    After.emplace_back();
    std::vector<uint8_t> prefix;
    PutValue<uint8_t>(prefix, number);
    PutValue<int64_t>(prefix, length);
    Put(prefix, file.Path().data(), file.Path().size());
    AppendRecord(Pending, FEntry.Size, kFileRecord, prefix);
    return Status::Ok();
  }

  Status Growing(const FileStream& file) override {
    uint8_t number = 0;
    return Register(file, number);
  }

  Status Replacing(const FileStream& file, int64_t offset, std::span<const uint8_t> before,
                   std::span<const uint8_t> after) override {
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
        {number, offset, length, recordAt, kHeadBytes + kPieceHeadBytes + length + 8});
    Before[number].Update(before.data(), before.size());
    After[number].Update(after.data(), after.size());
    return Status::Ok();
  }

  Status Translating(const FileStream& file, int64_t offset, std::span<const uint8_t> before,
                     std::span<const uint8_t, 256> table) override {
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
    FRecord.clear();
    PutValue<uint8_t>(FRecord, number);
    PutValue<int64_t>(FRecord, offset);
    PutValue<uint32_t>(FRecord, tableNumber);
    PutValue<int64_t>(FRecord, length);
    FTranslation->Encode(offset, before, FRecord);
    const int64_t recordAt = AppendRecord(Pending, FEntry.Size, kTranslatedRecord, FRecord);
    FEntry.Before.push_back({number, offset, length, recordAt,
                             kHeadBytes + static_cast<int64_t>(FRecord.size()) + 8, true,
                             tableNumber});
    return Status::Ok();
  }

  Status Flush() override {
    Status status;
    if (!Pending.empty()) {
      status = File.WriteAt(FEntry.Size, Pending.data(), static_cast<int64_t>(Pending.size()));
      if (status) {
        FEntry.Size += static_cast<int64_t>(Pending.size());
        Pending.clear();
      }
    }
    if (status) status = File.Sync();
    if (status && !FNamed) {
      // The entry's file is new: its name in the folder must reach the disk too, or a crash
      // could lose the entry and with it the way back.
      SyncFolderOf(File.Path());
      FNamed = true;
    }
    if (status) return status;
    // Said so that the user knows the library was not touched by what follows.
    return Status(status.Code(), "The undo journal of " + FEntry.Files[0].Path +
                                     " cannot be written, so the library was not changed. " +
                                     status.Message());
  }

 private:
  Journal& FJournal;
  JournalEntry& FEntry;
  std::unique_ptr<Translation> FTranslation;  // of the table noted last
  std::vector<uint8_t> FRecord;
  bool FNamed = false;  // the folder was flushed since the entry's file was created
};

// ---- The journal --------------------------------------------------------------------------------

std::string StateHome() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return state;
  }
  return HomeFolder() + "/.local/state";
}

Journal::Journal() = default;
Journal::~Journal() = default;

Status Journal::Open(const FileStream& library, JournalLimits limits,
                     const std::string& stateHome) {
  return Open(library.Path(), limits, stateHome);
}

Status Journal::Open(const std::string& libraryPath, JournalLimits limits,
                     const std::string& stateHome) {
  FFolder.clear();
  FEntries.clear();
  FRecorder.reset();
  FLimits = limits;
  std::string canonical;
  const std::string key = FolderKey(libraryPath, canonical);
  if (key.empty()) {
    return Status(StatusCode::OpenFailed,
                  "Cannot open file " + libraryPath + ". The file or its folder does not exist.");
  }
  const std::string folder =
      (stateHome.empty() ? StateHome() : stateHome) + "/vorl-image-viewer/journals/" + key;
  if (!CreateFolders(folder)) {
    return Status(StatusCode::CreateFailed,
                  "Cannot create the undo journal folder " + folder + ".");
  }
  FFolder = folder;
  return Load();
}

Status Journal::Load() {
  FEntries.clear();
  DIR* dir = ::opendir(FFolder.c_str());
  if (dir == nullptr) {
    return Status(StatusCode::OpenFailed, "Cannot read the undo journal folder " + FFolder + ".");
  }
  std::vector<uint64_t> numbers;
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name.size() != 16 + std::strlen(kEntrySuffix) || !name.ends_with(kEntrySuffix)) continue;
    char* end = nullptr;
    const unsigned long long number = std::strtoull(name.c_str(), &end, 10);
    if (end == name.c_str() + 16) numbers.push_back(number);
  }
  ::closedir(dir);
  std::sort(numbers.begin(), numbers.end());
  for (const uint64_t number : numbers) {
    char name[32];
    std::snprintf(name, sizeof name, "%016llu%s", static_cast<unsigned long long>(number),
                  kEntrySuffix);
    JournalEntry entry;
    entry.Number = number;
    const std::string path = FFolder + "/" + name;
    if (ParseEntry(path, entry)) {
      FEntries.push_back(std::move(entry));
    } else {
      std::remove(path.c_str());  // not even begun: the edit never wrote
    }
  }
  return Status::Ok();
}

const JournalEntry* Journal::Interrupted() const {
  for (const JournalEntry& entry : FEntries) {
    if (entry.Interrupted()) return &entry;
  }
  return nullptr;
}

const JournalEntry* Journal::NextUndo() const {
  if (Interrupted() != nullptr || FRecorder != nullptr) return nullptr;
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
    if (it->State == EntryState::Done) return &*it;
  }
  return nullptr;
}

const JournalEntry* Journal::NextRedo() const {
  if (Interrupted() != nullptr || FRecorder != nullptr) return nullptr;
  for (const JournalEntry& entry : FEntries) {
    if (entry.State == EntryState::Undone) return &entry;
  }
  return nullptr;
}

std::string Journal::InterruptedText(const JournalEntry& entry) {
  switch (entry.State) {
    case EntryState::Undoing:
      return "The undo of " + entry.Description + " was interrupted";
    case EntryState::Redoing:
      return "The redo of " + entry.Description + " was interrupted";
    default:
      return "The edit " + entry.Description + " was interrupted";
  }
}

Status Journal::Begin(const FileStream& library, EditKind kind, const std::string& description) {
  if (!IsOpen()) return Status(StatusCode::OpenFailed, "The undo journal is not open.");
  if (FRecorder != nullptr) return Status(StatusCode::Refused, "Another edit is being recorded.");
  if (const JournalEntry* waiting = Interrupted(); waiting != nullptr) {
    return Status(StatusCode::Refused,
                  InterruptedText(*waiting) + "; restore the library (undo) before editing it.");
  }
  JournalEntry entry;
  entry.Number = FEntries.empty() ? 1 : FEntries.back().Number + 1;
  char name[32];
  std::snprintf(name, sizeof name, "%016llu%s", static_cast<unsigned long long>(entry.Number),
                kEntrySuffix);
  entry.FilePath = FFolder + "/" + name;
  entry.Kind = kind;
  entry.Description = description;
  entry.Time = static_cast<int64_t>(std::time(nullptr));
  FEntries.push_back(std::move(entry));
  JournalEntry& added = FEntries.back();
  FRecorder = std::make_unique<Recorder>(*this, added);
  auto fail = [this](Status status) {
    FRecorder.reset();
    std::remove(FEntries.back().FilePath.c_str());
    FEntries.pop_back();
    return status;
  };
  if (Status created = FRecorder->File.Open(added.FilePath, FileMode::Create); !created) {
    return fail(Status(created.Code(), "The undo journal of " + library.Path() +
                                           " cannot be written, so the library was not changed. " +
                                           created.Message()));
  }
  std::vector<uint8_t> prefix;
  PutValue<uint8_t>(prefix, static_cast<uint8_t>(kind));
  PutValue<int64_t>(prefix, added.Time);
  Put(prefix, description.data(), description.size());
  AppendRecord(FRecorder->Pending, 0, kBeginRecord, prefix);
  uint8_t number = 0;
  if (Status registered = FRecorder->Register(library, number); !registered) {
    return fail(registered);
  }
  return Status::Ok();
}

ChangeLog* Journal::Log() { return FRecorder.get(); }

Status Journal::Finish(FileStream& library) {
  if (FRecorder == nullptr) return Status::Ok();
  Status finished = FinishRecording(library);
  if (finished || FRecorder == nullptr) return finished;
  // The edit is in the library but its entry cannot be completed: it is dropped, so that it is
  // not taken for an interrupted edit and further edits can be recorded.
  (void)FRecorder->File.Close();
  FRecorder.reset();
  (void)Remove(FEntries.size() - 1);
  return Status(finished.Code(), "The edit of " + library.Path() +
                                     " was made, but it cannot be undone. " + finished.Message());
}

Status Journal::FinishRecording(FileStream& library) {
  JournalEntry& entry = FEntries.back();
  bool changed = !entry.Before.empty();
  EntryFiles files(library, entry);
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
    std::remove(entry.FilePath.c_str());
    FEntries.pop_back();
    return Status::Ok();
  }
  // The edit's bytes are on disk before the entry says it is done. Stretches translated through a
  // table need not be: undo and redo tell unit by unit which side each is on, so whatever part of
  // them a power loss leaves unwritten is found as it was and taken back as well.
  const bool onlyTranslated =
      std::all_of(entry.Before.begin(), entry.Before.end(),
                  [](const JournalPiece& piece) { return piece.Translated; }) &&
      std::all_of(entry.Files.begin(), entry.Files.end(),
                  [](const JournalFile& file) { return file.LengthAfter == file.FormerLength; });
  if (!onlyTranslated) {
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
  // Done is on disk; a failed close of the entry's file loses nothing.
  (void)FRecorder->File.Close();
  FRecorder.reset();
  entry.State = EntryState::Done;
  entry.DoneEnd = entry.Size;
  // Edits taken back are gone once another edit is made.
  for (size_t at = FEntries.size() - 1; at-- > 0;) {
    if (FEntries[at].State == EntryState::Undone) (void)Remove(at);  // else dropped by Prune later
  }
  Prune();
  return Status::Ok();
}

Status Journal::Abandon(FileStream& library) {
  if (FRecorder == nullptr) return Status::Ok();
  FRecorder->Pending.clear();  // never flushed: none of it was written to the library
  (void)FRecorder->File.Close();
  FRecorder.reset();
  JournalEntry& entry = FEntries.back();
  std::erase_if(entry.Before, [&entry](const JournalPiece& piece) {
    return piece.RecordAt + piece.RecordSize > entry.Size;
  });
  if (Status restored = ApplyPieces(library, entry, false, "roll back"); !restored) {
    return restored;  // stays interrupted: the next open offers it again
  }
  return Remove(FEntries.size() - 1);
}

Status Journal::ApplyPieces(FileStream& library, const JournalEntry& entry, bool after,
                            const std::string& verb) {
  FileStream entryFile;
  if (Status opened = entryFile.Open(entry.FilePath, FileMode::Read); !opened) return opened;
  RecordReader reader(entryFile);
  EntryFiles files(library, entry);
  const std::vector<Translation> translations = TranslationsOf(entry);
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> stretch;
  const auto put = [&](const JournalPiece& piece) -> Status {
    if (Status read = ReadPiece(entry.FilePath, reader, piece, bytes); !read) return read;
    FileStream* stream = nullptr;
    if (Status got = files.Get(piece.File, stream); !got) return got;
    std::span<const uint8_t> out = bytes;
    if (piece.Translated) {
      stretch.resize(static_cast<size_t>(piece.Length));
      if (stream->ReadAt(piece.Offset, stretch.data(), piece.Length) != piece.Length) {
        return Status(StatusCode::ReadFailed, "Cannot " + verb + " " + entry.Description +
                                                  ". Cannot read file " +
                                                  entry.Files[piece.File].Path + ".");
      }
      bool changed = false;
      if (!translations[piece.Table].Bring(
              piece.Offset, stretch, bytes,
              after ? Translation::Side::After : Translation::Side::Before, changed)) {
        return NeitherSideFailure(verb, entry, piece);
      }
      if (!changed) return Status::Ok();
      out = stretch;
    }
    if (Status written =
            stream->WriteAt(piece.Offset, out.data(), static_cast<int64_t>(out.size()));
        !written) {
      return Status(written.Code(),
                    "Cannot " + verb + " " + entry.Description + ". " + written.Message());
    }
    return Status::Ok();
  };
  // The replaced bytes go back newest first, so where an edit wrote a stretch twice its first
  // former bytes win; the written bytes go back in the order they were written, then the
  // translated stretches are translated again.
  if (after) {
    for (const JournalPiece& piece : entry.After) {
      if (Status written = put(piece); !written) return written;
    }
    for (const JournalPiece& piece : entry.Before) {
      if (!piece.Translated) continue;
      if (Status written = put(piece); !written) return written;
    }
  } else {
    for (auto piece = entry.Before.rbegin(); piece != entry.Before.rend(); ++piece) {
      if (Status written = put(*piece); !written) return written;
    }
  }
  for (size_t i = 0; i < entry.Files.size(); ++i) {
    const int64_t length = after ? entry.Files[i].LengthAfter : entry.Files[i].FormerLength;
    FileStream* stream = nullptr;
    if (Status got = files.Get(i, stream); !got) return got;
    if (stream->Size() > length) {
      if (Status cut = stream->Truncate(length); !cut) return cut;
    }
  }
  return files.SyncAll();
}

Status Journal::CheckState(FileStream& library, JournalEntry& entry, bool after, bool keep,
                           const std::string& verb) {
  EntryFiles files(library, entry);
  std::vector<StreamHash> hashes(entry.Files.size());
  FileStream entryFile;
  std::vector<uint8_t> pending;
  std::vector<JournalPiece> kept;
  int64_t entryEnd = entry.DoneEnd;
  // Held for writing while kept bytes are added, else read when translated stretches are checked.
  const bool translated = std::any_of(entry.Before.begin(), entry.Before.end(),
                                      [](const JournalPiece& piece) { return piece.Translated; });
  if (keep || translated) {
    if (Status opened = entryFile.Open(entry.FilePath, keep ? FileMode::ReadWrite : FileMode::Read);
        !opened) {
      return opened;
    }
  }
  if (keep) {
    if (Status cut = entryFile.Truncate(entry.DoneEnd); !cut) return cut;
  }
  RecordReader records(entryFile);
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
    if (keep) {
      const int64_t at =
          AppendRecord(pending, entryEnd, kAfterRecord, PiecePrefix(file, offset), bytes);
      kept.push_back({file, offset, length, at, kHeadBytes + kPieceHeadBytes + length + 8});
      if (static_cast<int64_t>(pending.size()) >= kWriteBatchBytes) return writePending();
    }
    return Status::Ok();
  };

  Status status;
  for (size_t i = 0; i < entry.Files.size() && status; ++i) {
    FileStream* stream = nullptr;
    const int64_t expected = after ? entry.Files[i].LengthAfter : entry.Files[i].FormerLength;
    if (!files.Get(i, stream) || stream->Size() != expected) {
      status = Status(StatusCode::Refused, ChangedText(verb, entry, entry.Files[i].Path));
    }
  }
  // A translated stretch is checked unit by unit: each must be on one side of the edit or the
  // other (a power loss may have left part of it unwritten).
  const std::vector<Translation> translations = TranslationsOf(entry);
  std::vector<uint8_t> record;
  std::vector<uint8_t> stretch;
  const auto check = [&](const JournalPiece& piece) -> Status {
    if (Status read = ReadPiece(entry.FilePath, records, piece, record); !read) return read;
    FileStream* stream = nullptr;
    stretch.resize(static_cast<size_t>(piece.Length));
    bool changed = false;
    if (!files.Get(piece.File, stream) ||
        stream->ReadAt(piece.Offset, stretch.data(), piece.Length) != piece.Length ||
        !translations[piece.Table].Bring(piece.Offset, stretch, record, Translation::Side::Before,
                                         changed)) {
      return Status(StatusCode::Refused, ChangedText(verb, entry, entry.Files[piece.File].Path));
    }
    return Status::Ok();
  };
  for (size_t n = 0; n < entry.Before.size() && status; ++n) {
    const JournalPiece& piece = entry.Before[n];
    status = piece.Translated ? check(piece) : take(piece.File, piece.Offset, piece.Length);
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

Status Journal::Mark(JournalEntry& entry, EntryState state) {
  FileStream file;
  if (Status opened = file.Open(entry.FilePath, FileMode::ReadWrite); !opened) return opened;
  if (file.Size() > entry.Size) {
    if (Status cut = file.Truncate(entry.Size); !cut) return cut;
  }
  std::vector<uint8_t> record;
  const uint8_t value = static_cast<uint8_t>(state);
  AppendRecord(record, entry.Size, kMarkRecord, std::span<const uint8_t>(&value, 1));
  if (Status written = file.WriteAt(entry.Size, record.data(), static_cast<int64_t>(record.size()));
      !written) {
    return written;
  }
  if (Status synced = file.Sync(); !synced) return synced;
  (void)file.Close();  // synced: a failed close loses nothing
  entry.Size += static_cast<int64_t>(record.size());
  entry.State = state;
  if (state == EntryState::Undoing) entry.AfterKept = true;
  return Status::Ok();
}

Status Journal::Restore(FileStream& library, JournalEntry& entry, bool toAfter) {
  if (Status applied = ApplyPieces(library, entry, toAfter, "restore"); !applied) return applied;
  return Mark(entry, toAfter ? EntryState::Done : EntryState::Undone);
}

Status Journal::Undo(FileStream& library) {
  const JournalEntry* next = NextUndo();
  if (next == nullptr) return Status(StatusCode::Refused, "There is no edit to undo.");
  JournalEntry& entry = FEntries[static_cast<size_t>(next - FEntries.data())];
  if (Status checked = CheckState(library, entry, true, !entry.AfterKept, "undo"); !checked) {
    return checked;
  }
  if (Status marked = Mark(entry, EntryState::Undoing); !marked) return marked;
  if (Status applied = ApplyPieces(library, entry, false, "undo"); !applied) {
    if (Restore(library, entry, true)) {
      return Status(applied.Code(), applied.Message() + " The library was left as it was.");
    }
    return Status(applied.Code(), applied.Message() +
                                      " The next time the library is opened, it can be put back "
                                      "as it was.");
  }
  return Mark(entry, EntryState::Undone);
}

Status Journal::Redo(FileStream& library) {
  const JournalEntry* next = NextRedo();
  if (next == nullptr) return Status(StatusCode::Refused, "There is no edit to redo.");
  JournalEntry& entry = FEntries[static_cast<size_t>(next - FEntries.data())];
  if (Status checked = CheckState(library, entry, false, false, "redo"); !checked) return checked;
  if (Status marked = Mark(entry, EntryState::Redoing); !marked) return marked;
  if (Status applied = ApplyPieces(library, entry, true, "redo"); !applied) {
    if (Restore(library, entry, false)) {
      return Status(applied.Code(), applied.Message() + " The library was left as it was.");
    }
    return Status(applied.Code(), applied.Message() +
                                      " The next time the library is opened, it can be put back "
                                      "as it was.");
  }
  return Mark(entry, EntryState::Done);
}

Status Journal::RollBack(FileStream& library) {
  const JournalEntry* waiting = Interrupted();
  if (waiting == nullptr) return Status::Ok();
  const size_t at = static_cast<size_t>(waiting - FEntries.data());
  JournalEntry& entry = FEntries[at];
  switch (entry.State) {
    case EntryState::Undoing:
      return Restore(library, entry, true);
    case EntryState::Redoing:
      return Restore(library, entry, false);
    default:
      if (Status applied = ApplyPieces(library, entry, false, "restore"); !applied) return applied;
      return Remove(at);
  }
}

Status Journal::Discard() {
  const JournalEntry* waiting = Interrupted();
  if (waiting == nullptr) return Status::Ok();
  return Remove(static_cast<size_t>(waiting - FEntries.data()));
}

Status Journal::Remove(size_t at) {
  const std::string path = FEntries[at].FilePath;
  if (std::remove(path.c_str()) != 0 && FileExists(path)) {
    return Status(StatusCode::WriteFailed, "Cannot delete the undo journal file " + path + ".");
  }
  FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(at));
  return Status::Ok();
}

void Journal::Prune() {
  int64_t total = 0;
  for (const JournalEntry& entry : FEntries) total += entry.Size;
  while (FEntries.size() > 1 &&
         (static_cast<int64_t>(FEntries.size()) > FLimits.MaxEdits || total > FLimits.MaxBytes)) {
    const int64_t size = FEntries.front().Size;
    if (!Remove(0)) return;  // kept for now; dropped with a later edit
    total -= size;
  }
}

}  // namespace vorl
