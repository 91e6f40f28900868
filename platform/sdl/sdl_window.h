// The SDL window behind a WindowHandle, for the backends that draw into it.
#pragma once

#include <SDL.h>

#include "platform/window_system.h"

namespace sdl {

// Null for a handle that is not a live window.
SDL_Window* sdlWindow(WindowHandle window);

// Makes the window cover its whole screen at the screen's own mode, with no mode
// switch (a mode the screen lacks would give a window of another size than SDL
// reports). False when the window system refuses.
bool fillScreen(SDL_Window* window);

// Destroys what is left of the window at shutdown.
void destroyWindows();

} // namespace sdl
