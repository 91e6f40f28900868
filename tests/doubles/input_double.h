// A recording stand-in for the keyboard and mouse sources: every call the host
// makes is written to `doubles::input_calls` as text, each device's buffer is
// filled by the test, and creation and acquisition can be made to fail.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/input_devices.h"

namespace doubles {

struct InputDeviceDouble {
    InputDeviceKind kind;
    bool acquired = false;
    bool acquire_fails = false;
    std::deque<DIDEVICEOBJECTDATA> buffered;
    uint32_t buffer_size = 0;
    uint32_t cooperative_flags = 0;
    WindowHandle window = nullptr;
    bool format_set = false;
};

extern std::vector<std::string> input_calls;

// What the next createInputSystem / createInputDevice answer.
extern bool input_system_available;
extern bool keyboard_available;
extern bool mouse_available;

// The devices made, null until made (and after release).
extern InputDeviceDouble* keyboard_double;
extern InputDeviceDouble* mouse_double;
extern bool mouse_captured;

// Queues a record as the device would buffer it: kept only while acquired, and
// at most buffer_size of them.
void queueInput(InputDeviceDouble* device, uint32_t offset, uint32_t data);

void resetInput();

} // namespace doubles
