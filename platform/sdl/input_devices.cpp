// The keyboard and the mouse on SDL2.
//
// The message pump hands every keyboard and mouse event here (sdl_input.h);
// each acquired device of the event's kind buffers it as a record. Keys become
// DirectInput scan codes (keys.h). The exclusive mouse runs in SDL's relative
// mode while acquired, so motion arrives as deltas however far the mouse goes.
#include <algorithm>
#include <ctime>
#include <deque>
#include <vector>

#include <SDL.h>

#include "platform/input_devices.h"
#include "platform/sdl/keys.h"
#include "platform/sdl/sdl_input.h"
#include "platform/sdl/sdl_window.h"
#include "platform/system.h"

struct PlatformInputSystem {};

struct PlatformInputDevice {
    InputDeviceKind kind;
    bool format_set = false;
    uint32_t flags = 0;
    WindowHandle window = nullptr;
    // Nothing is buffered until a buffer size is set.
    uint32_t capacity = 0;
    bool acquired = false;
    std::deque<DIDEVICEOBJECTDATA> records;
};

namespace {

std::vector<PlatformInputDevice*> devices;

// What the window has seen go down and not yet come up: a release is recorded
// only for a key or button that is down, so the releases made up at focus loss
// are never followed by a second one.
bool key_down[256] = {};
bool button_down[8] = {};
// One number per event, shared by both devices as the events' order is; the
// records of one event (a diagonal move's X and Y) share it.
uint32_t sequence = 0;

// Records are stamped with the system's tick count (milliseconds since the
// system started, wrapping at 32 bits); SDL stamps events with milliseconds
// since SDL started.
uint32_t systemTime(uint32_t sdl_ticks) {
    static const uint32_t offset = [] {
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        const auto boot =
            static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
        return static_cast<uint32_t>(boot) - SDL_GetTicks();
    }();
    return sdl_ticks + offset;
}

void record(InputDeviceKind kind, uint32_t offset, uint32_t data, uint32_t sdl_ticks) {
    const uint32_t time = systemTime(sdl_ticks);
    for (PlatformInputDevice* device : devices) {
        if (device->kind != kind || !device->acquired)
            continue;
        // A full buffer keeps the oldest records; later ones are lost.
        if (device->records.size() < device->capacity)
            device->records.push_back(DIDEVICEOBJECTDATA{offset, data, time, sequence, 0});
    }
}

void keyEvent(const SDL_KeyboardEvent& event) {
    if (event.repeat != 0)
        return;
    const uint32_t code = sdl::directInputKey(event.keysym.scancode);
    if (code == 0)
        return;
    const bool down = event.state == SDL_PRESSED;
    if (key_down[code] == down)
        return;
    key_down[code] = down;
    record(InputDeviceKind::keyboard, code, down ? INPUT_DOWN : 0, event.timestamp);
}

// SDL's buttons 1 left, 2 middle, 3 right, 4 and 5 the side buttons; the mouse
// format's button 0 is the left one, 1 the right one, 2 the middle one.
int buttonIndex(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    default:
        return button >= SDL_BUTTON_X1 && button <= 8 ? button - 1 : -1;
    }
}

void buttonEvent(const SDL_MouseButtonEvent& event) {
    const int index = buttonIndex(event.button);
    if (index < 0)
        return;
    const bool down = event.state == SDL_PRESSED;
    if (button_down[index] == down)
        return;
    button_down[index] = down;
    record(InputDeviceKind::mouse, DIMOFS_BUTTON0 + static_cast<uint32_t>(index), down ? INPUT_DOWN : 0,
           event.timestamp);
}

void axis(uint32_t offset, int32_t delta, uint32_t time) {
    if (delta != 0)
        record(InputDeviceKind::mouse, offset, static_cast<uint32_t>(delta), time);
}

bool hasFocus(WindowHandle window) {
    SDL_Window* sdl_window = sdl::sdlWindow(window);
    if (sdl_window == nullptr)
        return false;
    // Without a window system there is no focus to lose: the one window has it.
    if (!platform::hasDisplay())
        return true;
    return SDL_GetKeyboardFocus() == sdl_window;
}

bool exclusiveMouse(const PlatformInputDevice* device) {
    return device->kind == InputDeviceKind::mouse && (device->flags & DISCL_EXCLUSIVE) != 0;
}

} // namespace

void sdl::inputEvent(const SDL_Event& event) {
    ++sequence;
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        keyEvent(event.key);
        break;
    case SDL_MOUSEMOTION:
        axis(DIMOFS_X, event.motion.xrel, event.motion.timestamp);
        axis(DIMOFS_Y, event.motion.yrel, event.motion.timestamp);
        break;
    case SDL_MOUSEWHEEL: {
        // Positive is a turn away from the user, as the wheel axis counts.
        const int32_t notches =
            event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        axis(DIMOFS_Z, notches * WHEEL_DELTA, event.wheel.timestamp);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        buttonEvent(event.button);
        break;
    default:
        break;
    }
}

void sdl::inputFocusLost() {
    const uint32_t now = SDL_GetTicks();
    for (uint32_t code = 0; code < 256; ++code) {
        if (key_down[code]) {
            key_down[code] = false;
            ++sequence;
            record(InputDeviceKind::keyboard, code, 0, now);
        }
    }
    for (uint32_t index = 0; index < 8; ++index) {
        if (button_down[index]) {
            button_down[index] = false;
            ++sequence;
            record(InputDeviceKind::mouse, DIMOFS_BUTTON0 + index, 0, now);
        }
    }
}

InputSystem platform::createInputSystem(void*) {
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0)
        return nullptr;
    return new PlatformInputSystem;
}

InputDevice platform::createInputDevice(InputSystem system, InputDeviceKind kind) {
    if (system == nullptr)
        return nullptr;
    auto* device = new PlatformInputDevice{};
    device->kind = kind;
    devices.push_back(device);
    return device;
}

bool platform::setInputDataFormat(InputDevice device) {
    if (device == nullptr)
        return false;
    device->format_set = true;
    return true;
}

bool platform::setInputCooperativeLevel(InputDevice device, WindowHandle window, uint32_t flags) {
    if (device == nullptr || device->acquired)
        return false;
    const bool exclusive = (flags & DISCL_EXCLUSIVE) != 0, shared = (flags & DISCL_NONEXCLUSIVE) != 0;
    const bool foreground = (flags & DISCL_FOREGROUND) != 0, background = (flags & DISCL_BACKGROUND) != 0;
    if (exclusive == shared || foreground == background)
        return false;
    device->window = window;
    device->flags = flags;
    return true;
}

bool platform::setInputBufferSize(InputDevice device, uint32_t records) {
    if (device == nullptr || device->acquired)
        return false;
    device->capacity = records;
    return true;
}

bool platform::acquireInputDevice(InputDevice device) {
    if (device == nullptr || !device->format_set)
        return false;
    if ((device->flags & DISCL_FOREGROUND) != 0 && !hasFocus(device->window))
        return false;
    if (!device->acquired && exclusiveMouse(device))
        SDL_SetRelativeMouseMode(SDL_TRUE);
    device->acquired = true;
    return true;
}

void platform::unacquireInputDevice(InputDevice device) {
    if (device == nullptr || !device->acquired)
        return;
    // Records already buffered stay for the next read after acquisition: the
    // releases made up at focus loss must still reach the program.
    device->acquired = false;
    if (exclusiveMouse(device))
        SDL_SetRelativeMouseMode(SDL_FALSE);
}

int platform::readInputDevice(InputDevice device, DIDEVICEOBJECTDATA* records, int count) {
    if (device == nullptr || !device->acquired || count <= 0)
        return 0;
    const int n = std::min(count, static_cast<int>(device->records.size()));
    std::copy_n(device->records.begin(), n, records);
    device->records.erase(device->records.begin(), device->records.begin() + n);
    return n;
}

void platform::releaseInputDevice(InputDevice device) {
    if (device == nullptr)
        return;
    unacquireInputDevice(device);
    devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
    delete device;
}

void platform::releaseInputSystem(InputSystem system) {
    delete system;
}

void platform::captureMouse(WindowHandle window) {
    if (sdl::sdlWindow(window) != nullptr)
        SDL_CaptureMouse(SDL_TRUE);
}

void platform::releaseMouseCapture() {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        SDL_CaptureMouse(SDL_FALSE);
}
