#include "platform/memory.h"

#include <atomic>
#include <cstdint>

#include <sys/mman.h>

namespace {
constexpr std::size_t huge_page = std::size_t{2} << 20;

std::atomic<std::size_t> bytes_in_use{0};
} // namespace

void* platform::allocatePages(std::size_t bytes) {
    if (bytes == 0)
        return nullptr;
    void* const pages =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pages == MAP_FAILED)
        return nullptr;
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
