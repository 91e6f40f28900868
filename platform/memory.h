// Memory taken from the system in whole pages, for stores that grow in large
// blocks: one call maps a block and makes its pages present, which costs far
// less than a fault for each page at its first write.
#pragma once

#include <cstddef>

namespace platform {

// Returns `bytes` of zeroed, writable memory, or nullptr when the system has none.
void* allocatePages(std::size_t bytes);
// Returns to the system a block from allocatePages, given with its size.
void freePages(void* pages, std::size_t bytes);

} // namespace platform
