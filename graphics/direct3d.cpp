/*
 * Builds the rendering system, device and sprite into the shared `rendering`, and releases them in
 * reverse. Creation depends on its order: the desktop mode is read first, because
 * presentationParameters takes the windowed format from it. Failing to get the system or the
 * device ends the process, while a missing sprite leaves a null pointer. setVerticalSync remembers
 * the last wish, and destroyDirect3D clears it along with the device it belonged to.
 */
#include "graphics/direct3d.h"

#include <cstdlib>
#include <string>

#include "input/keyboard_mouse.h"
#include "log/boot_log.h"
#include "log/tell_user.h"

Rendering rendering;

namespace {

bool waiting_for_retrace = false; // what setVerticalSync last asked of the device

// A launcher must be able to see that ORVEN could not start: the failure exits
// through the normal path (the boot log closes) with status 1, saying why.
[[noreturn]] void exitProgram(const std::string& why) {
    boot_log << "Exiting program..." << logEnd;
    tellUser(why);
    std::exit(1);
}

const char* const no_device = "no display or OpenGL: the device could not be created (orven.log says more)";

// The device refuses parameters it cannot meet, and of the host's only the size
// is the user's: config.orven's screen_dimensions.
std::string whyNoDevice(HRESULT created) {
    // Only an invalid call is put down to the screen size; other failures get the general message.
    if (created != D3DERR_INVALIDCALL)
        return no_device;
    return "the device cannot take a screen of " + std::to_string(display_settings.width) + " by " +
           std::to_string(display_settings.height) + " pixels (screen_dimensions in config.orven)";
}

} // namespace

D3DPRESENT_PARAMETERS presentationParameters() {
    D3DPRESENT_PARAMETERS parameters{};
    const bool fullscreen = display_settings.fullscreen;
    parameters.BackBufferWidth = static_cast<uint32_t>(display_settings.width);
    parameters.BackBufferHeight = static_cast<uint32_t>(display_settings.height);
    // A windowed back buffer copies the desktop's format, so display_mode must be filled before
    // this runs; full screen names its own.
    parameters.BackBufferFormat = fullscreen ? D3DFMT_A8R8G8B8 : rendering.display_mode.Format;
    parameters.BackBufferCount = 1;
    parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    parameters.SwapEffect = D3DSWAPEFFECT_FLIP;
    parameters.hDeviceWindow = main_window;
    parameters.Windowed = fullscreen ? 0 : 1;
    // The device makes its own depth buffer, which beginFrame's clear of the z-buffer relies on.
    parameters.EnableAutoDepthStencil = 1;
    parameters.AutoDepthStencilFormat = D3DFMT_D16;
    parameters.Flags = 0;
    parameters.FullScreen_RefreshRateInHz = 0;
    // Direct3D 8 takes only the default interval for a windowed device.
    parameters.FullScreen_PresentationInterval =
        fullscreen ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_DEFAULT;
    return parameters;
}

void createDirect3D() {
    boot_log << "createDirect3D()" << logEnd;
    rendering.direct3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (rendering.direct3d == nullptr) {
        boot_log << "createDirect3D: Direct3DCreate8() FAILED" << logEnd;
        exitProgram(no_device);
    }
    rendering.direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &rendering.display_mode);
    D3DPRESENT_PARAMETERS parameters = presentationParameters();

    boot_log << "createDirect3D: CreateDevice(Software Vertex Processing)" << logEnd;
    const HRESULT created =
        rendering.direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, main_window,
                                         D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &rendering.device);
    if (created < 0) {
        rendering.device = nullptr;
        boot_log << "createDirect3D: CreateDevice() Software Vertex Processing failed" << logEnd;
        boot_log << "createDirect3D() FAILED" << logEnd;
        // std::exit does not run destroyDirect3D by itself, so the rendering system is released
        // here.
        rendering.direct3d->Release();
        rendering.direct3d = nullptr;
        exitProgram(whyNoDevice(created));
    }

    boot_log << "createDirect3D: D3DXCreateSprite()" << logEnd;
    if (D3DXCreateSprite(rendering.device, &rendering.sprite) < 0) {
        // The device stays usable without a sprite; users of the sprite must expect null.
        rendering.sprite = nullptr;
        boot_log << "createDirect3D: D3DXCreateSprite() Couldn't create sprite interface" << logEnd;
    }
}

// Called every frame, so repeated wishes return early: true, true, false reaches the device twice.
// With no device the wish is not recorded, and the first differing call after creation still acts.
void setVerticalSync(bool wait) {
    if (rendering.device == nullptr || wait == waiting_for_retrace)
        return;
    // Recorded even if the request then fails, so a display that cannot wait is logged once per
    // change of wish rather than at every frame.
    waiting_for_retrace = wait;
    if (!platform::waitForVerticalRetrace(rendering.device, wait) && wait)
        boot_log << "setVerticalSync: the display cannot wait for its vertical retrace" << logEnd;
}

// Each pointer is tested and then emptied, so this also works after a partial creation or when
// called twice. The sprite goes before the device it was made on, and the device before its
// rendering system.
void destroyDirect3D() {
    waiting_for_retrace = false; // a device made later starts at its own interval
    boot_log << "destroyDirect3D()" << logEnd;
    boot_log << "destroyDirect3D(): sprite->Release()" << logEnd;
    if (rendering.sprite != nullptr)
        rendering.sprite->Release();
    rendering.sprite = nullptr;
    boot_log << "destroyDirect3D(): device->Release()" << logEnd;
    if (rendering.device != nullptr)
        rendering.device->Release();
    rendering.device = nullptr;
    boot_log << "destroyDirect3D(): direct3d->Release()" << logEnd;
    if (rendering.direct3d != nullptr)
        rendering.direct3d->Release();
    rendering.direct3d = nullptr;
}
