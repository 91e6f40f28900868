// The SDL window behind a WindowHandle, for the backends that draw into it.
#pragma once

#include <SDL.h>

#include "platform/window.h"

namespace sdl {

// Null for a handle that is not a live window.
SDL_Window* sdlWindow(WindowHandle window);

// Destroys what is left of the window at shutdown.
void destroyWindows();

} // namespace sdl
