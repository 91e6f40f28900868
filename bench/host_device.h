// The host's window and device as start-up makes them (windowed, immediate
// presentation), and the frame the main loop draws with them: beginFrame's
// states and clear, the three layers with the main loop's transforms, endFrame.
// Shared by the frame benchmarks.
#pragma once

#include <functional>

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
        return direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device) == D3D_OK;
    }

    // beginFrame, beginScene, the three layers with the main loop's transforms
    // (`scene` draws in "main"), endFrame.
    void frame(const D3DMATRIX& view, const D3DMATRIX& world, const D3DMATRIX& projection,
               const std::function<void()>& scene = {}) {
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
        if (scene)
            scene();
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

} // namespace bench
