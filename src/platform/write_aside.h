#pragma once

#include <string>

#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl {

// The one way a new file is made or an existing one replaced (every writer but the exported
// bitmaps and placement files, which take WriteWholeFile's lock-free path): the bytes go to a
// temporary file in the target's folder, which is flushed, given the old file's mode (a new file:
// 0666 less the umask), renamed over the target and the folder flushed. Until then the target is
// untouched; on any failure, and when the writer is destroyed unfinished, the temporary file is
// removed.
//
// The temporary file has no name while it is written (O_TMPFILE): a signal or a kill mid-way
// leaves nothing behind. It gets a name only to be renamed, with SIGINT, SIGTERM, SIGHUP and
// SIGQUIT held back in between. Where the file system cannot make unnamed files, a named one
// (<target>.XXXXXX) is used and removed on failure, and on those signals once
// RemoveTemporariesOnSignal was called.
//
// The target is checked first: an existing file that another window or program holds is refused
// ("in use"), as is one without write permission, and anything that is not a regular file (a
// folder, FIFO, device or socket) is refused with what it is. The existing file is held locked
// until the rename. A symbolic link is followed: the file it points at is checked and replaced,
// and the link stays a link (a link to nothing is refused). Messages name the path as given.
//
// The fault seam (FileFaults) sees every step: Open (the temporary file), Write, Sync (the
// temporary file, with the target's path), Rename (naming the temporary file, then the rename,
// with the target's path), Close, and Sync of the folder (with the folder's path).
class WriteAsideFile {
 public:
  WriteAsideFile() = default;
  ~WriteAsideFile();
  WriteAsideFile(const WriteAsideFile&) = delete;
  WriteAsideFile& operator=(const WriteAsideFile&) = delete;

  // Checks the target and opens the temporary file. Fails with "Cannot create file <path>. ...".
  Status Open(const std::string& path);
  // The temporary file, empty after Open; write it with Write, WriteAt and Truncate. Its messages
  // name the target.
  FileStream& Stream() { return FFile; }
  const std::string& Path() const { return FPath; }
  bool IsOpen() const { return FFile.IsOpen(); }

  // Flushes, names and closes the temporary file; after it only Publish is left. From here until
  // Publish or Abandon the signals above are held back.
  Status Prepare();
  // Renames the prepared file over the target and flushes the folder.
  Status Publish();
  // As Publish, but the file it replaces stays aside (exchanged with the new one, where the file
  // system can) until DropReplaced, or Restore puts it back.
  Status PublishKeepingReplaced();
  void DropReplaced();
  void Restore();
  // Prepare and Publish.
  Status Commit();
  // Removes the temporary file and lets go of the target; the target stays as it was.
  void Abandon();

  // Named temporaries even where unnamed ones can be made (tests of the named path).
  static void UseNamedTemporaries(bool named);

 private:
  Status Fail(Status status);
  Status Rename(bool keepReplaced);

  FileStream FFile;
  FileStream FTarget;      // the existing file, held locked until the rename
  std::string FPath;       // as given, for messages
  std::string FResolved;   // the file that is replaced (a symbolic link followed)
  std::string FTemporary;  // the temporary file's name, once it has one
  bool FPrepared = false;
  std::string FReplaced;  // where the replaced file waits for DropReplaced or Restore
  bool FCreated = false;  // Publish made the target (there was no file to keep)
  bool FSignalsHeld = false;
};

// Prepares both files, then publishes both: neither replaces its target unless both were
// written and flushed whole. When the second rename fails, the first target is put back as it
// was (its old file was kept aside by an exchange; a target that did not exist is removed again).
// On failure both are abandoned.
[[nodiscard]] Status CommitBoth(WriteAsideFile& first, WriteAsideFile& second);

// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT that remove named temporary files
// still being written, then end the process as the signal would have. For command-line tools.
void RemoveTemporariesOnSignal();

}  // namespace vorl
