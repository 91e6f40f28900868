/*
 * Stands in for the keyboard and mouse sources behind platform/input.h. The host creates a device,
 * sets its format, cooperative level and buffer size, acquires it and then reads; the test reaches
 * the same device through keyboard_double or mouse_double and fills it with queueInput. Both sides
 * work on one InputDeviceDouble held inside the handle, so those pointers die with the device.
 * Buffer size and acquisition must come before queueInput, or the records are dropped.
 */
#include "doubles/input_double.h"

struct PlatformInputSystem {};
struct PlatformInputDevice {
    doubles::InputDeviceDouble state;
};

namespace doubles {

std::vector<std::string> input_calls;
bool input_system_available = true;
bool keyboard_available = true;
bool mouse_available = true;
InputDeviceDouble* keyboard_double = nullptr;
InputDeviceDouble* mouse_double = nullptr;
bool mouse_captured = false;

namespace {
// One static object serves as the system handle; its address is all that matters, so
// releaseInputSystem has nothing to free.
PlatformInputSystem the_system;
uint32_t sequence = 0;
PlatformInputDevice* keyboard_device = nullptr;
PlatformInputDevice* mouse_device = nullptr;

// Clears the owning pointer and the test's pointer together, since the second points into the
// object of the first. It frees nothing; callers do that.
void forget(InputDeviceKind kind) {
    if (kind == InputDeviceKind::keyboard) {
        keyboard_device = nullptr;
        keyboard_double = nullptr;
    } else {
        mouse_device = nullptr;
        mouse_double = nullptr;
    }
}

const char* name(const InputDeviceDouble* device) {
    return device->kind == InputDeviceKind::keyboard ? "keyboard" : "mouse";
}
InputDeviceDouble& state(InputDevice device) {
    return device->state;
}
} // namespace

// A dropped record does not advance sequence. With a buffer size of 2, a third record queued
// before a read is lost. The counter is shared by both devices, so records keep their order across
// keyboard and mouse; the first gets time 10 and sequence 1, the second 20 and 2.
void queueInput(InputDeviceDouble* device, uint32_t offset, uint32_t data) {
    if (!device->acquired || device->buffered.size() >= device->buffer_size)
        return;
    ++sequence;
    device->buffered.push_back(DIDEVICEOBJECTDATA{offset, data, sequence * 10, sequence, 0});
}

// A released device was already forgotten and its pointer is null, so the deletes below do not
// free it twice.
void resetInput() {
    input_calls.clear();
    input_system_available = keyboard_available = mouse_available = true;
    // Devices a test left unreleased are dropped with the test.
    delete keyboard_device;
    delete mouse_device;
    forget(InputDeviceKind::keyboard);
    forget(InputDeviceKind::mouse);
    mouse_captured = false;
    sequence = 0;
}

} // namespace doubles

using doubles::input_calls;

InputSystem platform::createInputSystem(void*) {
    input_calls.push_back("createInputSystem");
    return doubles::input_system_available ? &doubles::the_system : nullptr;
}

InputDevice platform::createInputDevice(InputSystem system, InputDeviceKind kind) {
    const bool keyboard = kind == InputDeviceKind::keyboard;
    input_calls.push_back(keyboard ? "createInputDevice(keyboard)" : "createInputDevice(mouse)");
    // The request is already in the log by now, so a refused creation is visible to the test.
    if (system == nullptr || !(keyboard ? doubles::keyboard_available : doubles::mouse_available))
        return nullptr;
    auto* device = new PlatformInputDevice{};
    device->state.kind = kind;
    (keyboard ? doubles::keyboard_device : doubles::mouse_device) = device;
    (keyboard ? doubles::keyboard_double : doubles::mouse_double) = &device->state;
    return device;
}

// A null device is refused without a log line, as in the two setters that follow.
bool platform::setInputDataFormat(InputDevice device) {
    if (device == nullptr)
        return false;
    input_calls.push_back(std::string("setInputDataFormat(") + doubles::name(&device->state) + ")");
    device->state.format_set = true;
    return true;
}

bool platform::setInputCooperativeLevel(InputDevice device, WindowHandle window, uint32_t flags) {
    if (device == nullptr)
        return false;
    input_calls.push_back(std::string("setInputCooperativeLevel(") + doubles::name(&device->state) + ", " +
                          std::to_string(flags) + ")");
    device->state.window = window;
    device->state.cooperative_flags = flags;
    return true;
}

// The size starts at 0, which makes queueInput drop everything until this has been called.
bool platform::setInputBufferSize(InputDevice device, uint32_t records) {
    if (device == nullptr)
        return false;
    input_calls.push_back(std::string("setInputBufferSize(") + doubles::name(&device->state) + ", " +
                          std::to_string(records) + ")");
    device->state.buffer_size = records;
    return true;
}

// Needs a real device, unlike the setters above. A failed attempt is logged and leaves the
// acquired flag as it was.
bool platform::acquireInputDevice(InputDevice device) {
    input_calls.push_back(std::string("acquire(") + doubles::name(&device->state) + ")");
    if (device->state.acquire_fails)
        return false;
    device->state.acquired = true;
    return true;
}

// Buffered records stay in place; they cannot be read while unacquired, but come back after the
// next successful acquire.
void platform::unacquireInputDevice(InputDevice device) {
    input_calls.push_back(std::string("unacquire(") + doubles::name(&device->state) + ")");
    device->state.acquired = false;
}

// Removes what it returns, oldest first: with 3 records buffered and a count of 2, the first call
// gives 2 and the next gives 1. An unacquired device gives 0, the same as an empty buffer.
int platform::readInputDevice(InputDevice device, DIDEVICEOBJECTDATA* records, int count) {
    doubles::InputDeviceDouble& s = doubles::state(device);
    input_calls.push_back(std::string("read(") + doubles::name(&s) + ", " + std::to_string(count) + ")");
    if (!s.acquired)
        return 0;
    int n = 0;
    while (n < count && !s.buffered.empty()) {
        records[n++] = s.buffered.front();
        s.buffered.pop_front();
    }
    return n;
}

// The name and kind are read from the device, so logging and forgetting come before the delete.
void platform::releaseInputDevice(InputDevice device) {
    input_calls.push_back(std::string("release(") + doubles::name(&device->state) + ")");
    doubles::forget(device->state.kind);
    delete device;
}

void platform::releaseInputSystem(InputSystem) {
    input_calls.push_back("releaseInputSystem");
}

void platform::captureMouse(WindowHandle) {
    input_calls.push_back("captureMouse");
    doubles::mouse_captured = true;
}

void platform::releaseMouseCapture() {
    input_calls.push_back("releaseMouseCapture");
    doubles::mouse_captured = false;
}
