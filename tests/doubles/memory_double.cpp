// Pages from the heap, so that the sanitizers see every block's bounds and leaks.
#include "platform/memory.h"

#include <cstdlib>

void* platform::allocatePages(std::size_t bytes) {
    if (bytes == 0)
        return nullptr;
    return std::calloc(bytes, 1);
}

void platform::freePages(void* pages, std::size_t) {
    if (pages == nullptr)
        return;
    std::free(pages);
}
