#include "platform/memory.h"

#include <cstdint>

#include <sys/mman.h>

namespace {

// Small pages, all made present by one call. Not huge pages: on a virtual
// machine a huge page's first use may fall on memory the host has not backed
// yet, and a fresh process then pays for that at every 2 MiB; measured here, a
// million lines' first `exec` took twice as long in a third of the runs.
void* mapPresentPages(std::size_t bytes) {
    void* const pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        return nullptr;
    madvise(pages, bytes, MADV_NOHUGEPAGE); // where the system makes them unasked
#ifdef MADV_POPULATE_WRITE
    if (madvise(pages, bytes, MADV_POPULATE_WRITE) == 0)
        return pages;
#endif
    auto* const bytes_of = static_cast<volatile char*>(pages);
    for (std::size_t offset = 0; offset < bytes; offset += 4096)
        bytes_of[offset] = 0;
    return pages;
}
} // namespace

void* platform::allocatePages(std::size_t bytes) {
    if (bytes == 0)
        return nullptr;
    return mapPresentPages(bytes);
}

void platform::freePages(void* pages, std::size_t bytes) {
    if (pages == nullptr)
        return;
    munmap(pages, bytes);
}
