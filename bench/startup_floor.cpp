// The floor of start-up: the least SDL2 + GL program that shows what ORVEN's
// first frame shows. ORVEN's window (640 by 480, borderless, at 0, 0; with
// --fullscreen covering the screen as ORVEN's full screen does) with a GL
// context; a frame of the display settings' size (640 by 480) cleared, with
// the console's text on it as the bare text program draws text (one texture,
// one blended quad a strip); presented as ORVEN presents its first frame, the
// frame's texture on one quad; then exit. bench/startup_bench.py times it
// against the real orven binary.
//
// The floor of ORVEN's running frames and of its exit too (bench/loop_bench.py):
//   startup_floor [--fullscreen] [--frames N] [--max-fps N]
// --frames N presents N frames, the same each (0: until SIGTERM, SIGINT or
// SDL_QUIT), then ends as the one-frame run does: GL and SDL taken down, exit.
// Frames after the first are drawn and then blitted to the window as ORVEN
// presents a picture of the window's size (a full screen's scaled one on its
// quad). --max-fps N caps them the least costly way: a sleep until the next
// frame is due, on an exact schedule (frame n at n / N seconds).
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "bench/bare_gl.h"

namespace {

using Strip = bench::BareGl::Strip;

// The strips ORVEN's first frame inks, started with an empty autoexec.orven:
// the title, the input line and the boot banner's lines. Measured on the
// screenshot of `orven --headless --frames 1 --screenshot` (the same with and
// without a sound device): each the box of the pixels that differ from the
// clear colour in the title's rows (0-19), the input line's (460-479) and each
// console row's (row r: 13 pixels from 430 - 13 r). A windowed start's frame
// has one banner line more than the full screen's.
const std::vector<Strip> windowed_strips = {
    {0, 3, 224, 14},   {2, 466, 52, 12},  {1, 430, 214, 14}, {1, 417, 113, 14}, {1, 404, 169, 14},
    {1, 391, 196, 14}, {1, 378, 222, 14}, {1, 365, 335, 14}, {1, 352, 401, 14}, {0, 339, 291, 14},
};
const std::vector<Strip> fullscreen_strips = {
    {0, 3, 224, 14},   {2, 466, 52, 12},  {1, 430, 214, 14}, {1, 417, 141, 14}, {1, 404, 196, 14},
    {1, 391, 222, 14}, {1, 378, 335, 14}, {1, 365, 401, 14}, {0, 352, 291, 14},
};

volatile std::sig_atomic_t quit_asked = 0;

extern "C" void onQuit(int) {
    quit_asked = 1;
}

int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool quitEvent() {
    SDL_Event event;
    bool quit = false;
    while (SDL_PollEvent(&event) != 0)
        quit = quit || event.type == SDL_QUIT;
    return quit;
}

} // namespace

int main(int argc, char** argv) {
    bool fullscreen = false;
    long frames = 1, max_fps = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fullscreen") == 0)
            fullscreen = true;
        else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--max-fps") == 0 && i + 1 < argc)
            max_fps = std::atol(argv[++i]);
    }
    std::signal(SIGTERM, onQuit);
    std::signal(SIGINT, onQuit);
    bench::BareGl bare;
    bare.colour_texture = true;
    // Room for the strips, each from rows of its own, and no more.
    bare.text_width = 512;
    bare.text_height = 256;
    const bool made = bare.create(fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (made) {
        const std::vector<Strip>& strips = fullscreen ? fullscreen_strips : windowed_strips;
        bare.drawStrips(strips);
        bare.presentQuad();
        const int64_t start = monotonicNanoseconds();
        for (long n = 1; (frames == 0 || n < frames) && quit_asked == 0 && !quitEvent(); ++n) {
            if (max_fps > 0) {
                const int64_t due = start + n / max_fps * 1000000000 + n % max_fps * 1000000000 / max_fps;
                const timespec at{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
                while (quit_asked == 0 &&
                       clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
                }
                if (quit_asked != 0)
                    break;
            }
            bare.drawStrips(strips);
            if (fullscreen)
                bare.presentQuad();
            else
                bare.blit();
        }
    }
    bare.destroy();
    return made ? 0 : 1;
}
