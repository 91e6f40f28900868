// The graphics device and the sprite, as the host and game modules see them.
//
// The host owns one device and one sprite (graphics/direct3d.h); a module gets
// both through its HostServices table (entries `device` and `sprite`).
#pragma once

class IDirect3DDevice8;
class ID3DXSprite;
