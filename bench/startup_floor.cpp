// The floor of start-up: the least SDL2 + GL program that shows what ORVEN's
// start-up shows, ORVEN's window (640 by 480, borderless, at 0, 0; with
// --fullscreen covering the screen as ORVEN's full screen does) with a GL
// context, one cleared frame presented, then exit. bench/startup_bench.py
// times it against the real orven binary.
#include <cstring>

#include "bench/bare_gl.h"

int main(int argc, char** argv) {
    const bool fullscreen = argc > 1 && std::strcmp(argv[1], "--fullscreen") == 0;
    bench::BareGl bare;
    const bool made = bare.create(fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (made)
        bare.frame();
    bare.destroy();
    return made ? 0 : 1;
}
