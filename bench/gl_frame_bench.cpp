// The host's frame through the device against the least a GL program does for
// a frame (clear a framebuffer object, blit it to the window, swap), and the
// time from nothing to the first presented frame of each. Run by hand:
//   build/bench/bench_frame
// On the display in DISPLAY, or SDL's offscreen driver when there is none.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include "app/mainloop.h"
#include "app/window.h"
#include "bench/bare_gl.h"
#include "console/focus.h"
#include "graphics/direct3d.h"
#include "graphics/layers.h"
#include "platform/direct3d.h"
#include "platform/sdl/sdl_window.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

using bench::BareGl;
constexpr int width = 640, height = 480;

intptr_t benchWindowProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return platform::defWindowProc(window, message, wparam, lparam);
}

D3DMATRIX identity() {
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1;
    return m;
}

D3DMATRIX perspective() {
    const float h = 1 / std::tan(1.5707964f / 2), w = h / 1.3333334f, zn = 1, zf = 5000;
    D3DMATRIX m{};
    m.m[0][0] = w;
    m.m[1][1] = h;
    m.m[2][2] = zf / (zf - zn);
    m.m[2][3] = 1;
    m.m[3][2] = -zn * zf / (zf - zn);
    return m;
}

// The host's window and device, as start-up makes them (windowed, immediate).
struct HostDevice {
    WindowHandle window = nullptr;
    IDirect3D8* direct3d = nullptr;
    IDirect3DDevice8* device = nullptr;

    bool create() {
        platform::initialise();
        platform::registerWindowClass("orven-bench", benchWindowProc);
        window = platform::createWindow("orven-bench", "bench", 0, 0, width, height);
        direct3d = window != nullptr ? Direct3DCreate8(D3D_SDK_VERSION) : nullptr;
        if (direct3d == nullptr)
            return false;
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = width;
        p.BackBufferHeight = height;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_FLIP;
        p.hDeviceWindow = window;
        p.Windowed = 1;
        p.EnableAutoDepthStencil = 1;
        p.AutoDepthStencilFormat = D3DFMT_D16;
        p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device) == D3D_OK;
    }

    // beginFrame, beginScene, the three layers with the main loop's transforms,
    // endFrame.
    void frame(const D3DMATRIX& view, const D3DMATRIX& world, const D3DMATRIX& projection) {
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->SetRenderState(D3DRS_LIGHTING, 1);
        device->SetRenderState(D3DRS_FOGENABLE, 0);
        device->SetRenderState(D3DRS_AMBIENT, 0xFF303030);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000040, 1, 0);
        device->BeginScene();
        const D3DVIEWPORT8 main{0, 0, width, height, 0, 1}, hud{0, 0, width, height, 0, 0};
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetTransform(D3DTS_WORLD, &world);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        device->SetViewport(&main);
        device->SetViewport(&hud);
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetTransform(D3DTS_WORLD, &world);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        device->SetViewport(&main);
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        for (uint32_t stage = 0; stage < 8; ++stage)
            device->SetTexture(stage, nullptr);
    }

    void destroy() {
        if (device != nullptr)
            device->Release();
        if (direct3d != nullptr)
            direct3d->Release();
        device = nullptr;
        direct3d = nullptr;
        sdl::destroyWindows();
        platform::unregisterWindowClass("orven-bench");
        platform::uninitialise();
    }
};

void frameHost(benchmark::State& state) {
    HostDevice host;
    if (!host.create()) {
        state.SkipWithError("no device");
        host.destroy();
        return;
    }
    const D3DMATRIX view = identity(), world = identity(), projection = perspective();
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
    for (auto _ : state)
        bare.frame();
    state.SetLabel(SDL_GetCurrentVideoDriver());
    bare.destroy();
}

// ORVEN's own frame (app/mainloop.h), as the main loop runs it with no module
// and the console closed: the same window, device and layers as start-up, made
// once for all the runs of this benchmark and kept to the end of the program.
void frameOrven(benchmark::State& state) {
    static const bool ready = [] {
        platform::initialise();
        CreateWindow();
        createDirect3D();
        createLayer("main", 0, 0, 1, 1, 0, 1);
        createLayer("hud", 0, 0, 1, 1, 0, 0);
        createLayer("console", 0, 0, 1, 1, 0, 1);
        console_visible = false;
        return device != nullptr;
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
    const D3DMATRIX view = identity(), world = identity(), projection = perspective();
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
BENCHMARK(frameOrven)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
