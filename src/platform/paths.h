#pragma once

#include <string>

namespace vorl {

inline constexpr char kPathSeparator = '/';

// The folder part of a path, with its trailing separator; empty when the path has none.
std::string GetFileFolder(const std::string& path);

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

// Creates a folder and every missing parent; true when it exists afterwards.
[[nodiscard]] bool CreateFolders(const std::string& path);

}  // namespace vorl
