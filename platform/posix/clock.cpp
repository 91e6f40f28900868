/*
 * Monotonic time counted in nanoseconds, hence the fixed frequency of 1000000000; a sleep's target
 * is a reading of that same counter.
 */
#include "platform/clock.h"

#include <ctime>

#include "platform/posix/quit_wait.h"

int64_t platform::performanceFrequency() {
    return 1000000000;
}

int64_t platform::performanceCounter() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void platform::sleepUntil(int64_t counter) {
    // The counter is CLOCK_MONOTONIC in nanoseconds.
    posix::sleepUnlessQuit(counter);
}
