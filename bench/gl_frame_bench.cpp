// The host's frame through the device against the least a GL program does for
// a frame (clear a framebuffer object, blit it to the window, swap), and the
// time from nothing to the first presented frame of each. Run by hand:
//   build/bench/bench_frame
// On the display in DISPLAY, or SDL's offscreen driver when there is none.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include "app/display_settings.h"
#include "app/mainloop.h"
#include "app/window.h"
#include "bench/bare_gl.h"
#include "bench/host_device.h"
#include "console/focus.h"
#include "graphics/camera.h"
#include "graphics/direct3d.h"
#include "graphics/layers.h"
#include "orven/matrix.h"
#include "platform/rendering_system.h"
#include "platform/sdl/sdl_window.h"
#include "platform/system.h"
#include "platform/window_system.h"

namespace {

using bench::BareGl;
using bench::HostDevice;

void frameHost(benchmark::State& state) {
    HostDevice host;
    if (!host.create()) {
        state.SkipWithError("no device");
        host.destroy();
        return;
    }
    const D3DMATRIX view = D3DXMatrixIdentity(), world = D3DXMatrixIdentity(), projection = mainProjection();
    // Untimed, as the bare loop's first frame: the first frames build what
    // presenting needs (the first a quad, the second a blit), once.
    for (int i = 0; i < 2; ++i)
        host.frame(view, world, projection);
    for (auto _ : state)
        host.frame(view, world, projection);
    state.SetLabel(SDL_GetCurrentVideoDriver());
    host.destroy();
}

void frameBareGl(benchmark::State& state) {
    BareGl bare;
    if (!bare.create()) {
        state.SkipWithError("no GL context");
        bare.destroy();
        return;
    }
    bare.frame(); // untimed: its blit's pipeline is built at the first
    for (auto _ : state)
        bare.frame();
    // The renderer too, for the report of the machine the figures came from.
    state.SetLabel(std::string(SDL_GetCurrentVideoDriver()) + ", " +
                   reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    bare.destroy();
}

// ORVEN's own frame (app/mainloop.h), as the main loop runs it with no module
// and the console closed: the same window (windowed, at the default size),
// device and layers as start-up, made once for all the runs of this benchmark
// and kept to the end of the program.
void frameOrven(benchmark::State& state) {
    static const bool ready = [] {
        // The bare loop's window: the default full screen would present the
        // frame scaled to the whole screen, many more pixels than the floor's.
        display_settings.fullscreen = false;
        platform::initialise();
        CreateWindow();
        createDirect3D();
        createLayer("main", 0, 0, 1, 1, 0, 1);
        createLayer("hud", 0, 0, 1, 1, 0, 0);
        createLayer("console", 0, 0, 1, 1, 0, 1);
        console_visible = false;
        if (rendering.device == nullptr)
            return false;
        // Untimed, as frameHost's: the first two frames build what presenting
        // needs, once.
        for (int i = 0; i < 2; ++i)
            drawFrame();
        return true;
    }();
    if (!ready) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state)
        drawFrame();
    state.SetLabel(SDL_GetCurrentVideoDriver());
}

// From nothing to the first presented frame; tearing down is not timed.
void startupHost(benchmark::State& state) {
    const D3DMATRIX view = D3DXMatrixIdentity(), world = D3DXMatrixIdentity(), projection = mainProjection();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        HostDevice host;
        const bool made = host.create();
        if (made)
            host.frame(view, world, projection);
        const auto end = std::chrono::steady_clock::now();
        host.destroy();
        if (!made) {
            state.SkipWithError("no device");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

void startupBareGl(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        BareGl bare;
        const bool made = bare.create();
        if (made)
            bare.frame();
        const auto end = std::chrono::steady_clock::now();
        bare.destroy();
        if (!made) {
            state.SkipWithError("no GL context");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

BENCHMARK(frameHost)->Unit(benchmark::kMicrosecond);
BENCHMARK(frameBareGl)->Unit(benchmark::kMicrosecond);
BENCHMARK(startupHost)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(startupBareGl)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
// Last, since its window and device stay to the end; the bare frame again
// after it, so that the floor it is set against brackets it: on a shared
// machine a frame's cost drifts between benchmarks run seconds apart.
BENCHMARK(frameOrven)->Unit(benchmark::kMicrosecond);
BENCHMARK(frameBareGl)->Name("frameBareGlLast")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
