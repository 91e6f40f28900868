// Pages from the heap, so that the sanitizers see every block's bounds and leaks.
#include "platform/memory.h"

#include <cstring>
#include <new>

namespace {
std::size_t bytes_in_use = 0;
}

void* platform::allocatePages(std::size_t bytes) {
    if (bytes == 0)
        return nullptr;
    void* const pages = ::operator new(bytes, std::nothrow);
    if (pages == nullptr)
        return nullptr;
    std::memset(pages, 0, bytes);
    bytes_in_use += bytes;
    return pages;
}

void platform::freePages(void* pages, std::size_t bytes) {
    if (pages == nullptr)
        return;
    ::operator delete(pages);
    bytes_in_use -= bytes;
}

std::size_t platform::pageBytesInUse() {
    return bytes_in_use;
}
