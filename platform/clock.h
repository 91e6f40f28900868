// The high-resolution clock.
#pragma once

#include <cstdint>

namespace platform {

int64_t performanceFrequency(); // counts per second
int64_t performanceCounter();   // monotonic

// Sleeps until performanceCounter() reads `counter` or more, or until a quit
// signal comes (platform/signals.h), whichever is first; at once when either
// has come already.
void sleepUntil(int64_t counter);

// Whole milliseconds in `counts` of a clock of `frequency` counts per second,
// rounded toward zero.
inline int64_t countsToMilliseconds(int64_t counts, int64_t frequency) {
    // Whole seconds and the rest apart: counts times 1000 would overflow 64 bits
    // after 106 days of a nanosecond counter.
    return counts / frequency * 1000 + counts % frequency * 1000 / frequency;
}

// Whole milliseconds since the clock's first reading through this function,
// rounded toward zero. The main loop takes that reading during static
// initialisation, so zero is program start for every caller.
inline int64_t millisecondsSinceFirstReading() {
    static const int64_t frequency = performanceFrequency();
    static const int64_t origin = performanceCounter();
    return countsToMilliseconds(performanceCounter() - origin, frequency);
}

} // namespace platform
