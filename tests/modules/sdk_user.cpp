// The SDK's own functions, called from a module (tests/blackbox/test_sdk.py):
// it loads a texture from "tile.bmp" in the current directory, makes a sprite of
// its own and draws the texture with it at pixel (100, 50), prints what the
// matrix helpers make of a few points, and after three drawn frames saves the
// last presented frame as "saved.bmp" with D3DXSaveSurfaceToFileA, dumps the
// console to "dump.txt" and quits. It is built from two source files, as a game
// is, both including orven_module.h.
#include <cstdio>
#include <string>

#include <orven/orven_module.h>

HostServices host;
void printMatrices(); // sdk_user_points.cpp

namespace {

IDirect3DTexture8* texture = nullptr;
ID3DXSprite* own_sprite = nullptr;
int frames = 0;

void start() {
    const HRESULT loaded = D3DXCreateTextureFromFileA(host.device, "tile.bmp", &texture);
    const HRESULT made = D3DXCreateSprite(host.device, &own_sprite);
    D3DSURFACE_DESC desc{};
    if (texture != nullptr)
        texture->GetLevelDesc(0, &desc);
    char line[128];
    std::snprintf(line, sizeof line, "sdk_user: texture %d (%ux%u), sprite %d", static_cast<int>(loaded),
                  desc.Width, desc.Height, static_cast<int>(made));
    host.consolePrint(line);
    printMatrices();
}

void saveFrontBuffer() {
    D3DVIEWPORT8 screen{};
    host.device->GetViewport(&screen); // "main": the whole back buffer
    IDirect3DSurface8* surface = nullptr;
    HRESULT result = host.device->CreateImageSurface(screen.Width, screen.Height, D3DFMT_A8R8G8B8, &surface);
    if (result == D3D_OK)
        result = host.device->GetFrontBuffer(surface);
    if (result == D3D_OK)
        result = D3DXSaveSurfaceToFileA("saved.bmp", D3DXIFF_BMP, surface, nullptr, nullptr);
    if (surface != nullptr)
        surface->Release();
    host.consolePrint(("sdk_user: saved " + std::to_string(result)).c_str());
}

void frame() {
    if (texture != nullptr && own_sprite != nullptr) {
        const D3DXVECTOR2 at{100, 50};
        own_sprite->Begin();
        own_sprite->Draw(texture, nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF);
        own_sprite->End();
    }
    if (++frames == 4) {
        saveFrontBuffer();
        host.consoleExecute("dumpconsole dump.txt");
        host.consoleExecute("quit");
    }
}

void stop() {
    if (own_sprite != nullptr)
        own_sprite->Release();
    if (texture != nullptr)
        texture->Release();
    own_sprite = nullptr;
    texture = nullptr;
}

// Holding the keyboard keeps the console closed, off the picture.
void keyboard(const DIDEVICEOBJECTDATA*) {}

} // namespace

extern "C" ORVEN_EXPORT ModuleInterface establishInterface(HostServices* services) {
    host = *services;
    ModuleInterface module{};
    module.start = start;
    module.frame = frame;
    module.stop = stop;
    module.keyboardHook = keyboard;
    return module;
}
