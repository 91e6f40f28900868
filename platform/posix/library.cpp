#include "platform/library.h"

#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

struct PlatformLibrary {
    void* object;
    std::string file_name;
};

namespace {

// dlinfo's l_name is the string given to dlopen (or the path the search found):
// the real path comes from resolving it, while the file is surely still there.
std::string realFileName(void* object) {
    link_map* map = nullptr;
    if (dlinfo(object, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return std::string();
    char* real = realpath(map->l_name, nullptr);
    if (real == nullptr)
        return map->l_name;
    std::string name(real);
    std::free(real);
    return name;
}

} // namespace

LibraryHandle platform::loadLibrary(const char* path) {
    // dlopen never looks in the current directory for a bare name; the module
    // convention does, before the system's search path.
    std::string name = path;
    struct stat status {};
    if (std::strchr(path, '/') == nullptr && stat(name.c_str(), &status) == 0)
        name = "./" + name;
    void* object = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (object == nullptr)
        return nullptr;
    return new PlatformLibrary{object, realFileName(object)};
}

void* platform::libraryProc(LibraryHandle library, const char* name) {
    return dlsym(library->object, name);
}

std::string platform::libraryFileName(LibraryHandle library) {
    return library->file_name;
}

void platform::freeLibrary(LibraryHandle library) {
    dlclose(library->object);
    delete library;
}
