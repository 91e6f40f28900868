// The host's one rendering device and its sprite.
//
// `createDirect3D` builds both during device set-up (or ends the program when the
// device cannot be made); `destroyDirect3D` releases them, last of all devices.
// Modules receive both through HostServices.
#pragma once

#include "platform/device.h"

extern IDirect3DDevice8* device;
extern ID3DXSprite* sprite;

void createDirect3D();
void destroyDirect3D();
