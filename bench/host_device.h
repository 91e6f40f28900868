// The host's window and device as start-up makes them (windowed, immediate
// presentation), and the frame the main loop draws with them: the host's own
// beginFrame, beginScene and endFrame (graphics/layers.h) around the three
// layers with the main loop's transforms. Shared by the frame benchmarks.
#pragma once

#include <functional>

#include "graphics/direct3d.h"
#include "graphics/layers.h"
#include "platform/rendering_system.h"
#include "platform/sdl/sdl_window.h"
#include "platform/system.h"
#include "platform/window_system.h"
#include "tests/unit/windowed_device.h"

namespace bench {

struct HostDevice {
    static constexpr uint32_t width = 640, height = 480;

    WindowHandle window = nullptr;
    IDirect3D8* direct3d = nullptr;
    IDirect3DDevice8* device = nullptr;

    static intptr_t windowProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
        return platform::defWindowProc(window, message, wparam, lparam);
    }

    bool create() {
        platform::initialise();
        platform::registerWindowClass("orven-bench", windowProc);
        window = platform::createWindow("orven-bench", "bench", 0, 0, width, height);
        direct3d = window != nullptr ? Direct3DCreate8(D3D_SDK_VERSION) : nullptr;
        if (direct3d == nullptr)
            return false;
        D3DPRESENT_PARAMETERS p = windowedDevice(window, width, height, D3DFMT_X8R8G8B8);
        p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                   D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device) != D3D_OK)
            return false;
        rendering.device = device; // the device the host's frame calls draw on
        return true;
    }

    // The host's beginFrame and beginScene, the three layers with the main
    // loop's transforms (`scene` draws in "main"), the host's endFrame.
    void frame(const D3DMATRIX& view, const D3DMATRIX& world, const D3DMATRIX& projection,
               const std::function<void()>& scene = {}) {
        ::beginFrame();
        ::beginScene();
        const D3DVIEWPORT8 main{0, 0, width, height, 0, 1}, hud{0, 0, width, height, 0, 0};
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetTransform(D3DTS_WORLD, &world);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        device->SetViewport(&main);
        if (scene)
            scene();
        device->SetViewport(&hud);
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetTransform(D3DTS_WORLD, &world);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        device->SetViewport(&main);
        ::endFrame();
    }

    void destroy() {
        if (device != nullptr)
            device->Release();
        if (direct3d != nullptr)
            direct3d->Release();
        device = nullptr;
        rendering.device = nullptr;
        direct3d = nullptr;
        sdl::destroyWindows();
        platform::unregisterWindowClass("orven-bench");
        platform::uninitialise();
    }
};

} // namespace bench
