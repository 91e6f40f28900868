// Pages from the heap, so that the sanitizers see every block's bounds and leaks.
#include "platform/memory.h"

#include <cstdlib>

namespace {
std::size_t bytes_in_use = 0;
}

void* platform::allocatePages(std::size_t bytes) {
    if (bytes == 0)
        return nullptr;
    void* const pages = std::calloc(bytes, 1);
    if (pages != nullptr)
        bytes_in_use += bytes;
    return pages;
}

void platform::freePages(void* pages, std::size_t bytes) {
    if (pages == nullptr)
        return;
    std::free(pages);
    bytes_in_use -= bytes;
}

std::size_t platform::pageBytesInUse() {
    return bytes_in_use;
}
