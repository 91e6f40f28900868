#include "platform/system.h"

#include <cstdlib>

#include <SDL.h>

#include "platform/sdl/sdl_display.h"
#include "platform/sdl/sdl_window.h"
#include "platform/sdl/x11_window.h"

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
    sdl::videoStarted(true);
}

void platform::uninitialise() {
    sdl::destroyWindows();
    // SDL's video has a second connection to the X server, unwatched: closing it
    // after the server went away would reach Xlib's handler for a lost
    // connection, which ends the process with its own text and exit code 1.
    if (!sdl::x11ConnectionLost()) {
        // SDL's audio, whose output the audio engine has closed, is left to the
        // process's end: its quit would wait up to 100 ms for ALSA's thread that
        // watches for devices, which holds nothing the system does not take back.
        if (SDL_WasInit(SDL_INIT_AUDIO) != 0)
            SDL_QuitSubSystem(SDL_WasInit(0) & ~SDL_INIT_AUDIO);
        else
            SDL_Quit();
    }
    sdl::videoStarted(false);
}
