// What the platform doubles record and how a test steers them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace doubles {

// Answers the next message boxes give, oldest first; IDOK once they run out.
extern std::deque<int> message_box_answers;
// Captions of the boxes shown, in order.
extern std::vector<std::string> message_boxes_shown;

// Messages posted to the queue, in order (the quit message included).
extern std::deque<Message> posted_messages;

// The clock in milliseconds, advanced by the test. The platform reads it in
// nanoseconds, as the real clock counts, so that a long uptime reaches the
// same 64-bit ranges it does there.
extern int64_t clock_counter;

void reset();

} // namespace doubles
