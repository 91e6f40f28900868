// The floor of start-up: the least SDL2 + GL program that shows what ORVEN's
// first frame shows. ORVEN's window (640 by 480, borderless, at 0, 0; with
// --fullscreen covering the screen as ORVEN's full screen does) with a GL
// context; a frame of the display settings' size (640 by 480) cleared, with
// the console's text on it as the bare text program draws text (one texture,
// one blended quad a strip); presented as ORVEN presents its first frame, the
// frame's texture on one quad; then exit. bench/startup_bench.py times it
// against the real orven binary.
#include <cstring>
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

} // namespace

int main(int argc, char** argv) {
    const bool fullscreen = argc > 1 && std::strcmp(argv[1], "--fullscreen") == 0;
    bench::BareGl bare;
    bare.colour_texture = true;
    // Room for the strips, each from rows of its own, and no more.
    bare.text_width = 512;
    bare.text_height = 256;
    const bool made = bare.create(fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (made) {
        bare.drawStrips(fullscreen ? fullscreen_strips : windowed_strips);
        bare.presentQuad();
    }
    bare.destroy();
    return made ? 0 : 1;
}
