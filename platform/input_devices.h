// The keyboard and mouse sources: devices that buffer event records.
//
// The input layer (input/keyboard_mouse.h) makes one input system, a keyboard and a mouse
// from it, sets each device's data format, cooperative level and buffer size,
// and then acquires the devices while the window is active and drains their
// buffers once per tick.
//
// Records carry DirectInput scan codes (the DIK_ values of orven/input.h) in dwOfs
// for keys, the mouse offsets DIMOFS_X, DIMOFS_Y, DIMOFS_Z (signed deltas, the
// wheel in units of WHEEL_DELTA a notch) and DIMOFS_BUTTON0 to DIMOFS_BUTTON7,
// and bit 0x80 of dwData for down. A device records events only while it is acquired;
// it buffers at most its buffer size of records, oldest first, and drops what
// comes beyond. A foreground device can be acquired only while the window has
// the focus. When the window loses the focus, every key and button still down
// gets its release record, so nothing stays held.
#pragma once

#include <cstdint>

#include "orven/input.h"
#include "platform/window_system.h"

using InputSystem = struct PlatformInputSystem*;
using InputDevice = struct PlatformInputDevice*;

enum class InputDeviceKind { keyboard, mouse };

// Cooperative levels.
inline constexpr uint32_t DISCL_EXCLUSIVE = 0x1;
inline constexpr uint32_t DISCL_NONEXCLUSIVE = 0x2;
inline constexpr uint32_t DISCL_FOREGROUND = 0x4;
inline constexpr uint32_t DISCL_BACKGROUND = 0x8;

namespace platform {

// The input system for the program instance; null when there is none.
InputSystem createInputSystem(void* instance);
// The system keyboard or mouse; null when it cannot be made.
InputDevice createInputDevice(InputSystem system, InputDeviceKind kind);
// The device's own format: 256 key bytes for the keyboard; X, Y, wheel and
// eight buttons for the mouse. False on failure.
bool setInputDataFormat(InputDevice device);
// How the device is shared (DISCL_ flags) and which window it follows.
bool setInputCooperativeLevel(InputDevice device, WindowHandle window, uint32_t flags);
// How many records the device keeps between reads.
bool setInputBufferSize(InputDevice device, uint32_t records);
// False when the device cannot be acquired (a foreground device whose window
// has no focus, for instance).
bool acquireInputDevice(InputDevice device);
void unacquireInputDevice(InputDevice device);
// Removes up to `count` buffered records, oldest first, into `records`; returns
// how many. An unacquired device returns 0.
int readInputDevice(InputDevice device, DIDEVICEOBJECTDATA* records, int count);
void releaseInputDevice(InputDevice device);
void releaseInputSystem(InputSystem system);
// While captured, the pointer stays with the window.
void captureMouse(WindowHandle window);
void releaseMouseCapture();

} // namespace platform
