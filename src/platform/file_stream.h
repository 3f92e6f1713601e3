#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace vorl {

enum class FileMode {
  Read,       // existing file, reading only
  Write,      // existing file, writing only; nothing is truncated
  ReadWrite,  // existing file, reading and writing
  Create,     // created, or emptied when it exists; reading and writing
  // As Create, for a small file written whole at once and closed (an exported bitmap or
  // placement file). A file this open creates is new (O_EXCL): no one can have held it, so it
  // takes no lock, which saves a lock and a costlier close on every file of an export. An existing
  // file is locked and emptied as Create does, so a file another window holds is still refused.
  CreateWhole,
  // Existing file, reading only, under a shared lock: others reading this way are let in beside
  // it, a holder of the exclusive lock (a writer) is not, and it refuses such a holder while it is
  // open. For files that several programs read and one at a time writes (undo journal entries).
  ReadShared,
};

// Whether Open follows a symbolic link at the path's last component (Refuse: it fails instead).
enum class FileLinks { Follow, Refuse };

// A file opened without sharing: an exclusive lock is held from open to close, so a second open
// of the same file fails, whether from this process or another instance of the program (but for a
// new file opened with CreateWhole). A file without any write permission bit counts as read-only
// also for root, so a library a user has protected is not written behind their back.
//
// Positions are 64-bit. Sequential access (Seek, Read, Write) keeps its own position and never
// moves the descriptor's, so positional access (ReadAt, WriteAt) can be mixed in freely.
class FileStream {
 public:
  FileStream() = default;
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  FileStream(FileStream&& other) noexcept;
  FileStream& operator=(FileStream&& other) noexcept;

  // Fails with "Cannot open file <path>. <reason>" or, in Create mode, "Cannot create file ...".
  Status Open(const std::string& path, FileMode mode, FileLinks links = FileLinks::Follow);
  // Creates a private (0600) file with no name in `folder`, held exclusively, for a file no one
  // may see before its first bytes are on disk; `path` (in that folder) is the name NameFile gives
  // it and what messages name. Where the file system cannot make unnamed files, the file is
  // created under `path` at once (refused when it exists or is a link).
  Status OpenUnnamed(const std::string& folder, const std::string& path);
  // Gives a file opened by OpenUnnamed its name; nothing to do once it has one. Fails when the
  // name is taken. Counted by the fault seam as a rename.
  Status NameFile();
  bool HasName() const { return FNamed; }
  // Takes over an open descriptor (a file no one else can have open, such as a temporary file just
  // created); path is what messages name.
  void Adopt(int handle, const std::string& path, FileMode mode);
  // Closes the file and releases its lock; a failure is reported but the file is closed anyway.
  Status Close();

  bool IsOpen() const { return FHandle >= 0; }
  int Handle() const { return FHandle; }
  // Whether path still names the file this stream has open (same device and inode): false once
  // that file was deleted, or another one renamed over its name, since it was opened.
  bool IsFileAt(const std::string& path) const;
  const std::string& Path() const { return FPath; }
  FileMode Mode() const { return FMode; }

  // The file's current length, or -1 when it cannot be determined.
  int64_t Size() const;

  int64_t Position() const { return FPosition; }
  void Seek(int64_t position) { FPosition = position; }
  void SeekBy(int64_t delta) { FPosition += delta; }

  // Reads up to count bytes; fewer only at the end of the file. Returns the number read, or -1 on
  // an I/O error. The position advances by what was read.
  int64_t Read(void* buffer, int64_t count);
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count) const;

  // Writes all count bytes or fails with "Cannot write to file <path>. <reason>".
  Status Write(const void* buffer, int64_t count);
  Status WriteAt(int64_t offset, const void* buffer, int64_t count);

  Status Truncate(int64_t length);
  // Waits until what was written has reached the disk (the file's data and its length).
  Status Sync();
  // Starts writing a range already written out to the disk without waiting for it, so that a
  // later Sync of a large file has little left to wait for. A hint: nothing fails.
  void StartWriteback(int64_t offset, int64_t count) const;

 private:
  Status Failure(StatusCode code, const char* what, int error) const;

  int FHandle = -1;
  std::string FPath;
  FileMode FMode = FileMode::Read;
  int64_t FPosition = 0;
  bool FNamed = true;  // false from OpenUnnamed until NameFile
};

// A file with no name in `folder` (O_TMPFILE) of the given permissions (less the umask): its
// descriptor, or -1 with errno set (EOPNOTSUPP where the file system, or a missing /proc, cannot
// make one that can be named later). For files no one may see before they are whole.
int OpenUnnamedFile(const std::string& folder, unsigned permissions);
// Gives such a file the name `path`: 0, or the errno (EEXIST when the name is taken).
int NameUnnamedFile(int handle, const std::string& path);

// Reads a whole (small) file into a string of bytes; used for placement and settings files.
// The sentence that tells a user why a file or folder operation failed with the given errno.
std::string FileErrorReason(int error);
// The sentence that says what a path that is not a regular file is (from its st_mode): a folder,
// a FIFO, a device or a socket.
std::string NotRegularFileReason(unsigned mode);

Status ReadWholeFile(const std::string& path, std::string& bytes, int64_t maxBytes);

// Writes a small file whole (CreateWhole): creates it, or empties it when it exists and no one
// holds it. A file that was not written whole is removed, since an empty or cut-short bitmap or
// placement file could still read back as a valid one. Failures name the file.
[[nodiscard]] Status WriteWholeFile(const std::string& path, const void* bytes, int64_t size);

}  // namespace vorl
