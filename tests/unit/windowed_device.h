// What the tests of the real device share: how they ask for it.
#pragma once

#include <cstdint>

#include "platform/direct3d.h"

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
