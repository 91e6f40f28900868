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

// Whole nanoseconds since the clock's first reading through this function or
// millisecondsSinceFirstReading. The main loop takes that reading during static
// initialisation, so zero is program start for every caller.
inline int64_t nanosecondsSinceFirstReading() {
    static const int64_t frequency = performanceFrequency();
    static const int64_t origin = performanceCounter();
    const int64_t counts = performanceCounter() - origin;
    return counts / frequency * 1000000000 + counts % frequency * 1000000000 / frequency;
}

// Whole milliseconds since the clock's first reading, rounded toward zero.
inline int64_t millisecondsSinceFirstReading() {
    return nanosecondsSinceFirstReading() / 1000000;
}

// The run's clock: the one time that the frame clock, the tick schedule and
// the console's cursor read. It is the real clock, unless held: a run on a
// fixed frame rate, a run being recorded and a replay hold it at each frame's
// reading, so that everything read within a frame sees that one time and a
// replay sees what the recorded run saw.
struct RunClock {
    bool held = false;
    int64_t nanoseconds = 0; // the held reading, since program start
};
inline RunClock run_clock;

inline void holdRunClock(int64_t nanoseconds) {
    run_clock.held = true;
    run_clock.nanoseconds = nanoseconds;
}

// The run's clock in whole milliseconds since program start.
inline int64_t runMilliseconds() {
    return run_clock.held ? run_clock.nanoseconds / 1000000 : millisecondsSinceFirstReading();
}

} // namespace platform
