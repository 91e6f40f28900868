// Directories and paths.
#pragma once

#include <string>

namespace platform {

inline constexpr char path_separator = '/';

// The process's current directory, without a trailing separator; any length.
// Empty when it cannot be read (removed, or not searchable).
std::string currentDirectory();
// Whether the path names an existing directory; false when it cannot be
// examined.
bool isDirectory(const std::string& path);

} // namespace platform
