// The high-resolution clock.
#pragma once

#include <cstdint>

namespace platform {

int64_t performanceFrequency(); // counts per second
int64_t performanceCounter();   // monotonic

} // namespace platform
