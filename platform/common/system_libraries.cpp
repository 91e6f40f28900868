/*
 * Keeps handles in a fixed array, the first `count` of them live, which lookups search in opening
 * order and closing empties from the end.
 */
#include "platform/common/system_libraries.h"

#include <dlfcn.h>

bool platform::SystemLibraries::open(std::initializer_list<const char*> sonames) {
    close();
    for (const char* soname : sonames) {
        // A fifth soname counts as a failure too, without reaching dlopen.
        void* handle = count < most ? dlopen(soname, RTLD_LAZY | RTLD_LOCAL) : nullptr;
        if (handle == nullptr) {
            close();
            return false;
        }
        handles[count++] = handle;
    }
    return true;
}

void* platform::SystemLibraries::symbol(const char* name) const {
    for (std::size_t i = 0; i < count; ++i)
        if (void* found = dlsym(handles[i], name))
            return found;
    return nullptr;
}

void platform::SystemLibraries::close() {
    while (count > 0)
        dlclose(handles[--count]);
}
