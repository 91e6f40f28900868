// Shared libraries: the game modules.
//
// The module host (modules/module_host.h) is the one user: it loads a module,
// finds its `establishInterface`, and reads the module's full file name before it
// releases it.
#pragma once

#include <cstdint>
#include <string>

using LibraryHandle = struct PlatformLibrary*;

namespace platform {

// Loads a library and resolves all its symbols at once; null when it cannot be
// loaded, with `reason` saying why in one line that names the file (what the
// check of the file found, or the loader's own message). Loaded, `reason` is
// empty, or says that the file was loaded in place because no private copy of
// it could be made, and why (for the user, who must then not rewrite it). A name without a '/'
// is looked for in the current directory first, then by the system's rules.
//
// The file is checked before the loader maps it (a file cut short or damaged
// fails instead of faulting the loader), and the loader maps a private copy of
// it, so rewriting the file while it is loaded never touches the running code
// and a rebuilt file loads afresh. The copy lives in a directory of its own
// under the first temporary directory that takes it ($TMPDIR, $XDG_RUNTIME_DIR,
// /tmp) until the library is released or the process exits; the copies of a run that ended without removing
// its own (a crash, a kill) go with the next load. A module whose library search path names $ORIGIN (its own
// libraries beside it), and a name found only by the system's own search (a system library), are loaded in
// place.
LibraryHandle loadLibrary(const char* path, std::string& reason);
// Whether `file` passes the check loadLibrary makes of a file before it maps
// it: a whole ELF shared object of this machine. On failure `reason` says what
// is wrong. A file still being written fails it until it is whole.
bool checkModuleFile(const std::string& file, std::string& reason);
// The address of an exported symbol, or null.
void* libraryProc(LibraryHandle library, const char* name);
// The address of an exported function: null when the symbol is missing or is
// not a function (data, say), which calling would run as code.
void* libraryFunction(LibraryHandle library, const char* name);
// The full file name of the loaded object: the real path of the file named at
// load (never its private copy), symbolic links resolved, taken when it was
// loaded.
std::string libraryFileName(LibraryHandle library);
// The addresses the library's segments occupy, [begin, end); both zero when
// unknown.
void libraryAddressRange(LibraryHandle library, uintptr_t& begin, uintptr_t& end);
// Releases the library, its private copy and the handle; its code and data are
// gone afterwards.
void freeLibrary(LibraryHandle library);

} // namespace platform
