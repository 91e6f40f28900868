// The seam between the SDL message pump and the input devices: every keyboard
// and mouse event the pump sees goes here instead of to the window procedure.
#pragma once

#include <SDL.h>

namespace sdl {

// Buffers the event in each acquired keyboard or mouse device, if it is one of
// theirs: key presses and releases (not repeats), relative motion, the wheel
// and buttons.
void inputEvent(const SDL_Event& event);
// The window lost the keyboard focus: every key and button still down gets its
// release record, so nothing stays held.
void inputFocusLost();

} // namespace sdl
