#include "platform/system.h"

#include <cstdlib>
#include <initializer_list>

#include <SDL.h>

#include "platform/sdl/sdl_window.h"

namespace {

bool initialised = false;

// What SDL's video drivers and boxes (X11, or the Wayland one's helper program)
// look for: a display server the environment names.
bool displayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0')
            return true;
    }
    return false;
}

// Whether the video driver SDL chose shows windows on a screen: not its
// offscreen or dummy driver, and video is up.
bool driverOnScreen() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && SDL_strcmp(driver, "offscreen") != 0 && SDL_strcmp(driver, "dummy") != 0;
}

} // namespace

void platform::runHeadless() {
    // Over SDL_VIDEODRIVER too, and before a driver that needs no display (a
    // console's own) could take the screen.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    // Message boxes, the media player's video sink and any program a module
    // starts look for a display here.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

void platform::initialise() {
    // Quit signals are ORVEN's own (platform/signals.h, installed before the
    // disclaimer) rather than SDL's, which would cover only interrupt and
    // termination, and which SDL_Quit would take away while shutdown still has
    // lines to log.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The program runs on without video (the window and device then fail and say
    // so in the boot log).
    SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    initialised = true;
}

bool platform::hasDisplay() {
    return initialised ? driverOnScreen() : displayNamed();
}

void platform::uninitialise() {
    sdl::destroyWindows();
    SDL_Quit();
    initialised = false;
}
