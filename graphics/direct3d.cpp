#include "graphics/direct3d.h"

IDirect3DDevice8* device = nullptr;
ID3DXSprite* sprite = nullptr;

void createDirect3D() {}
void destroyDirect3D() {}
