// The keyboard and the mouse: buffered events delivered to handler slots.
//
// Each device keeps up to 128 events between reads. Every fixed tick `readInput`
// drains the keyboard, then the mouse, handing each event to whoever holds
// `keyboard_hook` or `mouse_hook` (the slot is read afresh for every event, so a
// handler that changes the slot sends the rest of the read to the new holder).
// Input is acquired while the window is active and released when it is not.
#pragma once

#include "modules/orven_module.h"

extern InputEventHandler keyboard_hook;       // the current keyboard handler
extern InputEventHandler saved_keyboard_hook; // the one `restoreKeyboardHook` brings back
extern InputEventHandler mouse_hook;          // the camera's handler unless a module took the mouse

// saved_keyboard_hook = keyboard_hook; keyboard_hook = handler.
void installKeyboardHook(InputEventHandler handler);
// Exchanges the two keyboard slots, unless the saved one is empty.
void restoreKeyboardHook();

void createDirectInput();
void destroyDirectInput();
void inputAquire(bool acquire);
void readInput();
