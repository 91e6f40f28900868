// What a backend needs that waits outside the message queue: a message box shown
// by a child process (platform/sdl/message_box.cpp), the frame cap's sleep
// (platform/clock.h).
#pragma once

#include <cstdint>

namespace posix {

// Waits until `descriptor` is readable or closed at the other end. False, at
// once, when a quit signal (platform/signals.h) came first or had come already.
bool waitReadableUnlessQuit(int descriptor);

// Sleeps until CLOCK_MONOTONIC reads `deadline` nanoseconds or more, or until a
// quit signal comes, whichever is first.
void sleepUnlessQuit(int64_t deadline);

// For a child process just forked: quit signals get their default actions back
// and fatal signals what they had before ORVEN's handlers, so the child neither
// ignores a quit signal nor writes a fatal signal's lines into ORVEN's log.
void restoreDefaultSignals();

} // namespace posix
