// The host's one rendering device and its sprite.
//
// `createDirect3D` builds both during device set-up, after the window exists:
// one creation attempt, with software vertex processing and presentation
// parameters from the display settings (full screen: immediate presentation;
// windowed: the desktop's format and the default interval). When the rendering
// system or the device cannot be made it logs why and ends the program with
// exit status 1; a missing sprite is only logged. `destroyDirect3D` releases
// sprite, device and rendering system, last of all devices. Modules receive the
// device and the sprite through HostServices.
#pragma once

#include <cstdint>

#include "platform/rendering_system.h"

// The display mode. Defaults the configuration script may change with
// `screen_dimensions` and `screen_full` (app/display_settings.h) before the
// window and the device exist; defined with the other process-wide objects
// (app/globals.cpp). The window, the device, the render layers and the
// screenshot read it; nothing changes it afterwards.
struct DisplaySettings {
    int32_t width = 640;
    int32_t height = 480;
    bool fullscreen = true;
};
extern DisplaySettings display_settings;

// The rendering system, its device and the sprite made on it, each empty
// until created and emptied when released, and the display's mode, whose
// format a windowed back buffer takes.
struct Rendering {
    IDirect3D8* direct3d = nullptr;
    IDirect3DDevice8* device = nullptr;
    ID3DXSprite* sprite = nullptr;
    D3DDISPLAYMODE display_mode{};
};
extern Rendering rendering;

void createDirect3D();
void destroyDirect3D();

// Makes the device's presentation wait for the display's vertical retrace, or
// gives it back its own interval; called at every frame with the wish (the
// `vsync` variable), it acts when the wish changes. A display that cannot do it
// is not fatal: the line "setVerticalSync: the display cannot wait for its
// vertical retrace" goes to the boot log and frames go on as before.
void setVerticalSync(bool wait);

// The presentation parameters for the current display settings and desktop mode.
D3DPRESENT_PARAMETERS presentationParameters();
