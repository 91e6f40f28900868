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

#include "platform/direct3d.h"

extern IDirect3D8* direct3d;
extern IDirect3DDevice8* device;
extern ID3DXSprite* sprite;
extern D3DDISPLAYMODE display_mode;

void createDirect3D();
void destroyDirect3D();

// The presentation parameters for the current display settings and desktop mode.
D3DPRESENT_PARAMETERS presentationParameters();
