#include <cstdlib>
#include <initializer_list>

#include <SDL.h>

#include "platform/sdl/sdl_display.h"
#include "platform/system.h"

namespace {

bool video_started = false;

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
// offscreen or dummy driver, and one came up at all.
bool driverOnScreen() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && SDL_strcmp(driver, "offscreen") != 0 && SDL_strcmp(driver, "dummy") != 0;
}

} // namespace

void sdl::videoStarted(bool started) {
    video_started = started;
}

bool platform::hasDisplay() {
    return video_started ? driverOnScreen() : displayNamed();
}
