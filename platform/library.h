// Shared libraries: the game modules.
#pragma once

#include <string>

using LibraryHandle = struct PlatformLibrary*;

namespace platform {

// Loads a library; null when it cannot be loaded. A name without a separator is
// looked for in the current directory first, then by the system's rules.
LibraryHandle loadLibrary(const char* path);
// The address of an exported symbol, or null.
void* libraryProc(LibraryHandle library, const char* name);
// The full file name of the loaded object.
std::string libraryFileName(LibraryHandle library);
// Releases the library; its code and data are gone afterwards.
void freeLibrary(LibraryHandle library);
// Why the last load failed, for a person.
std::string libraryError();

} // namespace platform
