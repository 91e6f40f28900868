/*
 * Loads modules from a table in memory rather than from disk. loadLibrary looks a path up in
 * `fake_libraries` and hands out a heap handle, which libraryProc and libraryFileName read and
 * freeLibrary destroys; the shared lists and counter record both ends.
 */
#include "doubles/library_double.h"

#include <cstring>

#include "platform/library.h"

// Holds a copy of the table entry, so an open handle keeps working after the test edits or clears
// `fake_libraries`.
struct PlatformLibrary {
    doubles::FakeLibrary library;
};

namespace doubles {
std::map<std::string, FakeLibrary> fake_libraries;
std::vector<std::string> libraries_loaded;
std::vector<std::string> libraries_released;
int libraries_open = 0;

void resetLibraries() {
    fake_libraries.clear();
    libraries_loaded.clear();
    libraries_released.clear();
    libraries_open = 0;
}
} // namespace doubles

LibraryHandle platform::loadLibrary(const char* path, std::string& reason) {
    auto found = doubles::fake_libraries.find(path);
    if (found == doubles::fake_libraries.end()) {
        reason = std::string(path) + ": no such library";
        return nullptr;
    }
    doubles::libraries_loaded.push_back(path);
    ++doubles::libraries_open;
    return new PlatformLibrary{found->second};
}

bool platform::checkModuleFile(const std::string& file, std::string& reason) {
    // Searches by the entry's file_name, not by the path key that loadLibrary uses.
    for (const auto& [path, library] : doubles::fake_libraries)
        if (library.file_name == file)
            return true;
    reason = "no such library";
    return false;
}

void* platform::libraryProc(LibraryHandle library, const char* name) {
    if (std::strcmp(name, "establishInterface") != 0)
        return nullptr;
    return reinterpret_cast<void*>(library->library.establish);
}

// The doubles occupy no addresses.
void platform::libraryAddressRange(LibraryHandle, uintptr_t& begin, uintptr_t& end) {
    begin = end = 0;
}

// Every double's establishInterface is a function.
void* platform::libraryFunction(LibraryHandle library, const char* name) {
    return libraryProc(library, name);
}

std::string platform::libraryFileName(LibraryHandle library) {
    return library->library.file_name;
}

void platform::freeLibrary(LibraryHandle library) {
    // The hook runs first, while the library still counts as open and its handle is valid; an
    // empty std::function would throw if called.
    if (library->library.on_release)
        library->library.on_release();
    doubles::libraries_released.push_back(library->library.file_name);
    --doubles::libraries_open;
    delete library;
}
