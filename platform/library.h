// Shared libraries: the game modules.
//
// The module host (modules/module_host.h) is the one user: it loads a module,
// finds its `establishInterface`, and reads the module's full file name before it
// releases it.
#pragma once

#include <string>

using LibraryHandle = struct PlatformLibrary*;

namespace platform {

// Loads a library and resolves all its symbols at once; null when it cannot be
// loaded. A name without a '/' is looked for in the current directory first,
// then by the system's rules.
LibraryHandle loadLibrary(const char* path);
// The address of an exported symbol, or null.
void* libraryProc(LibraryHandle library, const char* name);
// The full file name of the loaded object: its real path, symbolic links
// resolved, taken when it was loaded.
std::string libraryFileName(LibraryHandle library);
// Releases the library and the handle; its code and data are gone afterwards.
void freeLibrary(LibraryHandle library);

} // namespace platform
