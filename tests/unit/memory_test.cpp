// Pages from the system (platform/posix): blocks of every kind of size are
// present from the start, read as zero, hold what is written to them, and are
// given back when freed.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/mman.h>

#include "platform/memory.h"

namespace {

constexpr std::size_t small_page = 4096;
constexpr std::size_t huge_page = std::size_t{2} << 20;

// One page; a size that ends inside a page; the largest line block, mapped as
// a huge page; several huge pages at once.
constexpr std::size_t sizes[] = {small_page, 5 * small_page + 123, huge_page, 5 * huge_page};

// A byte for each offset, so that a block seen through the wrong address, or
// one overlapping another, reads back wrong.
unsigned char pattern(std::size_t offset, std::size_t seed) {
    return static_cast<unsigned char>((offset * 131 + seed) % 251 + 1);
}

// How many of the pages that hold a byte of the block are mapped, and how many
// of those are present in memory. One page at a time into a byte on the
// stack: a block just freed is probed without an allocation that could be
// placed where it was.
struct Residence {
    std::size_t mapped = 0, present = 0;
};

Residence residence(const void* block, std::size_t size) {
    const auto first = reinterpret_cast<std::uintptr_t>(block) & ~(small_page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(block) + size;
    Residence found;
    for (std::uintptr_t page = first; page < end; page += small_page) {
        unsigned char in_memory = 0;
        if (mincore(reinterpret_cast<void*>(page), small_page, &in_memory) != 0)
            continue;
        ++found.mapped;
        found.present += in_memory & 1;
    }
    return found;
}

std::size_t pagesOf(std::size_t size) {
    return (size + small_page - 1) / small_page;
}

TEST(Pages, EachSizeReadsAsZeroAndKeepsWhatIsWritten) {
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        auto* const bytes = static_cast<unsigned char*>(platform::allocatePages(size));
        ASSERT_NE(bytes, nullptr);
        const Residence given = residence(bytes, size);
        EXPECT_EQ(given.mapped, pagesOf(size));
        EXPECT_EQ(given.present, pagesOf(size)) << "pages still to be faulted in";
        std::size_t nonzero = 0;
        for (std::size_t i = 0; i < size; ++i)
            nonzero += bytes[i] != 0;
        EXPECT_EQ(nonzero, 0u);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = pattern(i, size);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < size; ++i)
            wrong += bytes[i] != pattern(i, size);
        EXPECT_EQ(wrong, 0u);
        platform::freePages(bytes, size);
        EXPECT_EQ(residence(bytes, size).mapped, 0u) << "pages kept after the block was freed";
    }
}

TEST(Pages, BlocksInUseTogetherAreApart) {
    std::vector<unsigned char*> blocks;
    for (std::size_t size : sizes)
        blocks.push_back(static_cast<unsigned char*>(platform::allocatePages(size)));
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        ASSERT_NE(blocks[b], nullptr);
        for (std::size_t i = 0; i < sizes[b]; ++i)
            blocks[b][i] = pattern(i, b);
    }
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        SCOPED_TRACE(sizes[b]);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < sizes[b]; ++i)
            wrong += blocks[b][i] != pattern(i, b);
        EXPECT_EQ(wrong, 0u);
        platform::freePages(blocks[b], sizes[b]);
    }
}

TEST(Pages, NothingIsGivenForNoBytesAndNothingToFreeIsNoFault) {
    EXPECT_EQ(platform::allocatePages(0), nullptr);
    platform::freePages(nullptr, 0);
}

} // namespace
