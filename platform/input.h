// Keyboard and mouse sources that deliver buffered event records.
//
// Each device buffers at most its buffer size of records between reads, oldest
// first; what comes beyond is dropped. Records carry scan codes (DIK_ values)
// for keys, the mouse offsets 0, 4, 8 (X, Y, wheel as signed deltas) and 12 to
// 19 (buttons), and bit 0x80 of dwData for down. A device delivers only while
// it is acquired and the window has the focus.
#pragma once

#include "modules/orven_module.h"
#include "platform/window.h"

using InputDevice = struct PlatformInputDevice*;

enum class InputDeviceKind { keyboard, mouse };

inline constexpr uint32_t DIMOFS_X = 0;
inline constexpr uint32_t DIMOFS_Y = 4;
inline constexpr uint32_t DIMOFS_Z = 8;
inline constexpr uint32_t DIMOFS_BUTTON0 = 12;

namespace platform {

// Null when the device cannot be made.
InputDevice createInputDevice(InputDeviceKind kind, WindowHandle window, int buffer_size);
// False when the device cannot be acquired (for example, the window has no focus).
bool acquireInputDevice(InputDevice device);
void unacquireInputDevice(InputDevice device);
// Removes up to `count` buffered records into `records`; returns how many.
int readInputDevice(InputDevice device, DIDEVICEOBJECTDATA* records, int count);
void releaseInputDevice(InputDevice device);
// While captured, the mouse reports relative motion to the window alone.
void captureMouse(WindowHandle window);
void releaseMouseCapture();

} // namespace platform
