#include "platform/system.h"

#include <SDL.h>

#include "platform/sdl/sdl_window.h"

void platform::initialise() {
    // The program runs on without video (the window and device then fail and say
    // so in the boot log).
    SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void platform::uninitialise() {
    SDL_Quit();
}
