// Directories and paths.
#pragma once

#include <string>

namespace platform {

inline constexpr char path_separator = '/';

// The process's current directory, without a trailing separator; any length.
std::string currentDirectory();
bool isDirectory(const std::string& path);

} // namespace platform
