#include "platform/library.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <link.h>

namespace {
std::string last_error;
}

LibraryHandle platform::loadLibrary(const char* path) {
    // Like the loader the module convention comes from, a bare name is looked
    // for in the current directory before the system's search path.
    void* handle = nullptr;
    if (std::strchr(path, '/') == nullptr) {
        const std::string local = std::string("./") + path;
        handle = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (handle == nullptr)
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        last_error = error != nullptr ? error : "unknown error";
    }
    return static_cast<LibraryHandle>(handle);
}

void* platform::libraryProc(LibraryHandle library, const char* name) {
    return dlsym(library, name);
}

std::string platform::libraryFileName(LibraryHandle library) {
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return std::string();
    // l_name is the string given to dlopen: resolve it to the real file.
    char* real = realpath(map->l_name, nullptr);
    if (real == nullptr)
        return map->l_name;
    std::string name(real);
    std::free(real);
    return name;
}

void platform::freeLibrary(LibraryHandle library) {
    dlclose(library);
}

std::string platform::libraryError() {
    return last_error;
}
