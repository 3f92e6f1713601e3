#pragma once

#include <string>

#include "platform/status.h"

namespace vorl {

inline constexpr char kPathSeparator = '/';

// The folder part of a path, with its trailing separator; empty when the path has none.
std::string GetFileFolder(const std::string& path);
// Flushes the folder that holds path, so that a file renamed into it stays renamed after a crash.
// Best effort: a failure leaves a complete file either way.
void SyncFolderOf(const std::string& path);

// The file name of a path without its folder and without its last four characters (whatever they
// are); empty when the name has four characters or fewer.
std::string GetFileBaseName(const std::string& path);

// The user's per-user configuration folder: $XDG_CONFIG_HOME, or ~/.config.
std::string ConfigHome();

// The user's home folder: $HOME, or the password database's entry.
std::string HomeFolder();

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);

// Creates one folder; true when it exists afterwards.
[[nodiscard]] bool CreateFolder(const std::string& path);

// Creates one folder; an existing folder counts as created. Otherwise fails with "Cannot create
// folder <path>. <reason>". A parent folder without any write bit counts as read-only, also for
// root, as a file without one does.
Status MakeFolder(const std::string& path);

// Creates a folder and every missing parent; true when it exists afterwards.
[[nodiscard]] bool CreateFolders(const std::string& path);

}  // namespace vorl
