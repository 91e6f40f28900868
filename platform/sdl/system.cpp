#include "platform/system.h"

#include <csignal>

#include <SDL.h>

#include "platform/sdl/sdl_window.h"

namespace {

volatile std::sig_atomic_t quit_signalled = 0;

extern "C" void onQuitSignal(int) {
    quit_signalled = 1;
}

} // namespace

bool sdl::takeQuitSignal() {
    if (quit_signalled == 0)
        return false;
    quit_signalled = 0;
    return true;
}

void platform::initialise() {
    // Interrupt and termination end ORVEN the way `quit` does. The handlers are
    // ORVEN's own rather than SDL's, which SDL_Quit would take away again while
    // shutdown still has lines to log.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // The program runs on without video (the window and device then fail and say
    // so in the boot log).
    SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void platform::uninitialise() {
    sdl::destroyWindows();
    SDL_Quit();
}
