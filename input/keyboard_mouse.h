// The keyboard and the mouse: buffered events delivered to handler slots.
//
// `createDirectInput` (device set-up, after the font) makes the input system and
// both devices and acquires them; `destroyDirectInput` (shutdown, before the
// font goes) releases them. The window procedure calls `inputAquire` on every
// activation change. Each device keeps up to 128 events between reads; every
// fixed tick `readInput` drains the keyboard completely, then the mouse, handing
// each event to whoever holds `keyboard_hook` or `mouse_hook`. The slot is read
// afresh for every event, so a handler that changes the slot sends the rest of
// the read to the new holder; an empty slot drops the event. A slot holds its
// handler as a Routine, which says whether it is a module's, and calls it
// through callModule (log/module_boundary.h), so a load or unload asked for
// inside one waits until it has returned.
#pragma once

#include "log/module_boundary.h"
#include "orven/orven_module.h"
#include "platform/input_devices.h"

// What a handler slot holds: an InputEventHandler, with its owner.
using InputRoutine = Routine<void(const DIDEVICEOBJECTDATA* event)>;

extern InputRoutine keyboard_hook;       // the current keyboard handler
extern InputRoutine saved_keyboard_hook; // the one `restoreKeyboardHook` brings back
// The camera's handler unless a module took the mouse; it starts as the camera's
// handler (app/globals.cpp, where both are visible).
extern InputRoutine mouse_hook;

// Read-only views of start-up's `process_handles` (app/startup.h), bound by
// the wiring in app/globals.cpp. The process's instance, which the input system
// binds to (`createDirectInput`):
extern void* const& app_instance;
// The one window, null during the disclaimer. Input binds its devices and
// captures the mouse to it, the device (graphics) presents into it, music and
// media (audio) notify it, and it owns the message boxes.
extern const WindowHandle& main_window;

// The input system and its two devices, each empty until created and emptied
// when released.
struct InputDevices {
    InputSystem direct_input = nullptr;
    InputDevice keyboard = nullptr;
    InputDevice mouse = nullptr;
    // True only while both devices are acquired.
    bool input_acquired = false;
};
extern InputDevices input_devices;

// Records each device keeps between reads, and the most one read takes.
inline constexpr int input_buffer_size = 128;

// saved_keyboard_hook = keyboard_hook; keyboard_hook = handler.
void installKeyboardHook(InputRoutine handler);
// Exchanges the two keyboard slots, unless the saved one is empty.
void restoreKeyboardHook();

void createDirectInput();
void destroyDirectInput();
// Acquires (true) or releases (false) both devices. Does nothing when a device
// is missing or the state is already the one asked for. Acquiring captures the
// mouse; a failed acquisition leaves input unacquired for the next try.
void inputAquire(bool acquire);
// Once per tick: readKeyboard, then readMouse. Each first retries acquisition
// when input is not acquired, and reads nothing if that fails.
void readInput();
// What each read took from a device, before the records are handed on (true
// for the keyboard): a record of the run (app/deterministic_run.h) writes them.
// Null: nobody.
inline void (*on_input_read)(bool keyboard, const DIDEVICEOBJECTDATA* records, int count) = nullptr;
// Hands records to the keyboard's or the mouse's slot as a read does, one
// after the other: a replay's input in place of the devices'.
void deliverInput(bool keyboard, const DIDEVICEOBJECTDATA* records, int count);
void readKeyboard();
void readMouse();
