#include "platform/memory.h"

#include <atomic>
#include <cstdint>

#include <sys/mman.h>

namespace {
constexpr std::size_t huge_page = std::size_t{2} << 20;

std::atomic<std::size_t> bytes_in_use{0};

// Whole huge pages on a huge page's boundary, asked to be backed by huge pages
// (one fault and one page table entry for 2 MiB) where the system grants them;
// where it does not, small pages all made present by the populate.
void* mapHugePages(std::size_t bytes) {
    const std::size_t mapped = bytes + huge_page;
    void* const any = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (any == MAP_FAILED)
        return nullptr;
    char* const start = static_cast<char*>(any);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    char* const aligned = start + ((huge_page - address % huge_page) % huge_page);
    if (aligned != start)
        munmap(start, static_cast<std::size_t>(aligned - start));
    char* const end = aligned + bytes;
    if (end != start + mapped)
        munmap(end, static_cast<std::size_t>(start + mapped - end));
    madvise(aligned, bytes, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    if (madvise(aligned, bytes, MADV_POPULATE_WRITE) == 0)
        return aligned;
#endif
    for (std::size_t offset = 0; offset < bytes; offset += 4096)
        aligned[offset] = 0;
    return aligned;
}
} // namespace

void* platform::allocatePages(std::size_t bytes) {
    if (bytes == 0)
        return nullptr;
    void* pages;
    if (bytes % huge_page == 0) {
        pages = mapHugePages(bytes);
    } else {
        pages =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (pages == MAP_FAILED)
            pages = nullptr;
    }
    if (pages != nullptr)
        bytes_in_use.fetch_add(bytes, std::memory_order_relaxed);
    return pages;
}

void platform::freePages(void* pages, std::size_t bytes) {
    if (pages == nullptr)
        return;
    munmap(pages, bytes);
    bytes_in_use.fetch_sub(bytes, std::memory_order_relaxed);
}

std::size_t platform::pageBytesInUse() {
    return bytes_in_use.load(std::memory_order_relaxed);
}
