// What the tests of the real device share: how they ask for it, and how they
// read what it presented.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rendering_system.h"

// The parameters of a windowed device of `width` by `height` on `window`: one
// back buffer of `format`, flipped, and a 16-bit depth buffer.
inline D3DPRESENT_PARAMETERS windowedDevice(WindowHandle window, uint32_t width, uint32_t height,
                                            D3DFORMAT format) {
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.BackBufferFormat = format;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_FLIP;
    parameters.hDeviceWindow = window;
    parameters.Windowed = 1;
    parameters.EnableAutoDepthStencil = 1;
    parameters.AutoDepthStencilFormat = D3DFMT_D16;
    return parameters;
}

// The last presented frame of `width` by `height` as 0xAARRGGBB texels, rows
// top to bottom; empty when it cannot be read.
inline std::vector<uint32_t> frontBufferPixels(IDirect3DDevice8* device, uint32_t width, uint32_t height) {
    std::vector<uint32_t> pixels;
    IDirect3DSurface8* surface = nullptr;
    if (device->CreateImageSurface(width, height, D3DFMT_A8R8G8B8, &surface) < 0 || surface == nullptr)
        return pixels;
    D3DLOCKED_RECT locked{};
    if (device->GetFrontBuffer(surface) >= 0 && surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) >= 0) {
        for (uint32_t y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                static_cast<size_t>(y) * locked.Pitch);
            pixels.insert(pixels.end(), row, row + width);
        }
        surface->UnlockRect();
    }
    surface->Release();
    return pixels;
}
