#include "platform/write_aside.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include <stdio.h>  // renameat2, snprintf

#include "platform/file_faults.h"
#include "platform/paths.h"

namespace vorl {

namespace {

bool gNamedTemporaries = false;

// The mode a newly created file gets: 0666 less the umask, read once (umask can only be read by
// setting it, which must not race with other threads creating files later).
mode_t NewFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// Named temporary files being written, for the signal handlers: fixed slots, since a handler may
// neither allocate nor lock.
constexpr int kSlots = 8;
char gSlotPaths[kSlots][PATH_MAX];
std::atomic<bool> gSlotUsed[kSlots];

int Remember(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (gSlotUsed[slot].load()) continue;
    std::memcpy(gSlotPaths[slot], path.c_str(), path.size() + 1);
    gSlotUsed[slot].store(true);
    return slot;
  }
  return -1;  // more at once than slots: this one is still removed on failure, just not on a signal
}

void Forget(const std::string& path) {
  for (int slot = 0; slot < kSlots; ++slot) {
    if (gSlotUsed[slot].load() && path == gSlotPaths[slot]) gSlotUsed[slot].store(false);
  }
}

constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void OnSignal(int signal) {
  for (int slot = 0; slot < kSlots; ++slot) {
    if (gSlotUsed[slot].load()) ::unlink(gSlotPaths[slot]);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Holds back the signals that end a program while a temporary file has a name but is not yet in
// place; they are delivered once it is.
class SignalHold {
 public:
  static void Begin() {
    if (Depth()++ > 0) return;
    sigset_t set;
    ::sigemptyset(&set);
    for (int signal : kHeldSignals) ::sigaddset(&set, signal);
    ::pthread_sigmask(SIG_BLOCK, &set, &Saved());
  }
  static void End() {
    if (--Depth() > 0) return;
    ::pthread_sigmask(SIG_SETMASK, &Saved(), nullptr);
  }

 private:
  static int& Depth() {
    thread_local int depth = 0;
    return depth;
  }
  static sigset_t& Saved() {
    thread_local sigset_t saved;
    return saved;
  }
};

std::string RandomSuffix() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[8] = ".";
  for (int i = 1; i <= 6; ++i) suffix[i] = kLetters[random() % (sizeof kLetters - 1)];
  return std::string(suffix, 7);
}

// The folder a file is in, "." for a bare name.
std::string FolderOf(const std::string& path) {
  std::string folder = GetFileFolder(path);
  return folder.empty() ? std::string(".") : folder;
}

Status CreateFailure(const std::string& path, const std::string& reason) {
  return Status(StatusCode::CreateFailed, "Cannot create file " + path + ". " + reason);
}

Status WriteFailure(const std::string& path, int error) {
  return Status(StatusCode::WriteFailed,
                "Cannot write to file " + path + ". " + FileErrorReason(error));
}

}  // namespace

void WriteAsideFile::UseNamedTemporaries(bool named) { gNamedTemporaries = named; }

WriteAsideFile::~WriteAsideFile() { Abandon(); }

Status WriteAsideFile::Fail(Status status) {
  Abandon();
  return status;
}

Status WriteAsideFile::Open(const std::string& path) {
  Abandon();
  FPath = path;
  FResolved = path;
  struct stat info {};
  bool exists = ::lstat(path.c_str(), &info) == 0;
  if (exists && S_ISLNK(info.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
      return CreateFailure(path, "It is a symbolic link to a file that does not exist.");
    }
    FResolved = resolved;
    std::free(resolved);
    exists = ::stat(FResolved.c_str(), &info) == 0;
  }
  if (exists && !S_ISREG(info.st_mode))
    return CreateFailure(path, NotRegularFileReason(info.st_mode));
  if (exists) {
    // Only locks it, so that no one else holds it while it is replaced; nothing is written.
    if (Status held = FTarget.Open(FResolved, FileMode::Write); !held) {
      const std::string prefix = "Cannot open file " + FResolved + ". ";
      const std::string& message = held.Message();
      return CreateFailure(path,
                           message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message);
    }
  }
  const mode_t mode = exists ? (info.st_mode & 07777) : NewFileMode();
  const std::string folder = FolderOf(FResolved);
  if (FileFaults::Fail(FileOp::Open, path)) return Fail(CreateFailure(path, FileErrorReason(EIO)));

  int handle = -1;
  if (!gNamedTemporaries) {
    handle = OpenUnnamedFile(folder, mode);
  }
  if (handle < 0 &&
      (gNamedTemporaries || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string temporary = FResolved + ".XXXXXX";
    handle = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (handle >= 0) {
      FTemporary = temporary;
      Remember(FTemporary);
    }
  }
  if (handle < 0) {
    const int error = errno;
    return Fail(CreateFailure(
        path, error == ENOENT ? "The folder does not exist." : FileErrorReason(error)));
  }
  // An unnamed file was made with the mode (less the umask); a named one private.
  if (exists || !FTemporary.empty()) ::fchmod(handle, mode);
  FFile.Adopt(handle, path, FileMode::Create);
  return Status::Ok();
}

Status WriteAsideFile::Prepare() {
  if (!FFile.IsOpen()) return Fail(WriteFailure(FPath, EBADF));
  if (Status synced = FFile.Sync(); !synced) return Fail(synced);
  SignalHold::Begin();
  FSignalsHeld = true;
  if (FTemporary.empty()) {
    // Give the unnamed file a name beside the target, for the rename.
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = FResolved;
      name += RandomSuffix();
      if (FileFaults::Fail(FileOp::Rename, FPath)) {
        error = EIO;
        break;
      }
      error = NameUnnamedFile(FFile.Handle(), name);
      if (error == 0) {
        FTemporary = name;
        break;
      }
      if (error != EEXIST) break;
    }
    if (FTemporary.empty()) return Fail(WriteFailure(FPath, error));
  }
  if (Status closed = FFile.Close(); !closed) return Fail(closed);
  FPrepared = true;
  return Status::Ok();
}

Status WriteAsideFile::Publish() {
  if (Status status = Rename(false); !status) return status;
  DropReplaced();
  return Status::Ok();
}

Status WriteAsideFile::PublishKeepingReplaced() { return Rename(true); }

Status WriteAsideFile::Rename(bool keepReplaced) {
  if (!FPrepared) return Fail(WriteFailure(FPath, EBADF));
  int error = FileFaults::Fail(FileOp::Rename, FPath) ? EIO : 0;
  bool exchanged = false;
  if (error == 0 && keepReplaced && FTarget.IsOpen()) {
    // The old file takes the temporary name, so that it can still be put back.
    exchanged = ::renameat2(AT_FDCWD, FTemporary.c_str(), AT_FDCWD, FResolved.c_str(),
                            RENAME_EXCHANGE) == 0;
  }
  if (error == 0 && !exchanged && ::rename(FTemporary.c_str(), FResolved.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) return Fail(WriteFailure(FPath, error));
  if (exchanged) {
    FReplaced = FTemporary;  // the slot keeps it on the list the signal handlers clean up
  } else {
    Forget(FTemporary);
  }
  FCreated = !FTarget.IsOpen();
  FTemporary.clear();
  FPrepared = false;
  (void)FTarget.Close();  // the old file is off the path; nothing was written to it
  return Status::Ok();
}

void WriteAsideFile::DropReplaced() {
  if (!FReplaced.empty()) {
    ::unlink(FReplaced.c_str());
    Forget(FReplaced);
    FReplaced.clear();
  }
  if (FSignalsHeld) {
    FSignalsHeld = false;
    SignalHold::End();
  }
  // Makes the rename itself durable. Best effort: the new file is whole and in place either way.
  const std::string folder = FolderOf(FResolved);
  if (!FileFaults::Fail(FileOp::Sync, folder) && !FileFaults::FlushesSkipped()) {
    SyncFolderOf(FResolved);
  }
}

void WriteAsideFile::Restore() {
  if (!FReplaced.empty()) {
    ::renameat2(AT_FDCWD, FReplaced.c_str(), AT_FDCWD, FResolved.c_str(), RENAME_EXCHANGE);
    FTemporary = FReplaced;  // now the new file, removed by Abandon
    FReplaced.clear();
  } else if (FCreated) {
    ::unlink(FResolved.c_str());
  }
  FCreated = false;
  Abandon();
}

Status WriteAsideFile::Commit() {
  if (Status prepared = Prepare(); !prepared) return prepared;
  return Publish();
}

void WriteAsideFile::Abandon() {
  if (FFile.IsOpen()) (void)FFile.Close();  // the file is removed anyway
  if (!FTemporary.empty()) {
    ::unlink(FTemporary.c_str());
    Forget(FTemporary);
    FTemporary.clear();
  }
  if (FTarget.IsOpen()) (void)FTarget.Close();
  FPrepared = false;
  if (!FReplaced.empty()) {
    // Published and kept aside, but neither dropped nor restored: the new file stays.
    ::unlink(FReplaced.c_str());
    Forget(FReplaced);
    FReplaced.clear();
  }
  FCreated = false;
  if (FSignalsHeld) {
    FSignalsHeld = false;
    SignalHold::End();
  }
}

Status CommitBoth(WriteAsideFile& first, WriteAsideFile& second) {
  Status status = first.Prepare();
  if (status) status = second.Prepare();
  if (status) status = first.PublishKeepingReplaced();
  if (!status) {
    first.Abandon();
    second.Abandon();
    return status;
  }
  if (status = second.Publish(); !status) {
    first.Restore();
    return status;
  }
  first.DropReplaced();
  return Status::Ok();
}

void RemoveTemporariesOnSignal() {
  for (int signal : kHeldSignals) {
    struct sigaction action {};
    // A signal the caller ignores (nohup's SIGHUP) stays ignored.
    if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = OnSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace vorl
