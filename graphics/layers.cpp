#include "graphics/layers.h"

#include <cmath>
#include <cstdint>

#include "graphics/direct3d.h"

namespace {

// A fraction of a screen size in whole pixels, truncated toward zero. The
// fields are unsigned, and a fraction is not checked: a count below zero is
// kept as its 32-bit pattern and one beyond the signed 32-bit range as that
// range's end, so either lies outside every back buffer and the device refuses
// the rectangle; no number at all (NaN) counts 0.
uint32_t pixels(float size, float fraction) {
    const float product = size * fraction;
    if (std::isnan(product))
        return 0;
    const float limit = 2147483648.0f; // 2^31
    const int32_t count = product >= limit    ? INT32_MAX
                          : product <= -limit ? INT32_MIN
                                              : static_cast<int32_t>(product);
    return static_cast<uint32_t>(count);
}

} // namespace

void createLayer(const char* name, float x, float y, float width, float height, float min_z, float max_z) {
    const float w = static_cast<float>(display_settings.width);
    const float h = static_cast<float>(display_settings.height);
    D3DVIEWPORT8 viewport{};
    viewport.X = pixels(w, x);
    viewport.Y = pixels(h, y);
    viewport.Width = pixels(w, width);
    viewport.Height = pixels(h, height);
    viewport.MinZ = min_z;
    viewport.MaxZ = max_z;
    layers.emplace(name, RenderLayer{name, viewport});
}

void selectLayer(const char* name) {
    auto found = layers.find(name);
    if (found != layers.end() && rendering.device != nullptr)
        rendering.device->SetViewport(&found->second.viewport);
}

void destroyLayer(const char* name) {
    layers.erase(name);
}

void clearLayers() {
    layers.clear();
}

void beginFrame() {
    rendering.device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    rendering.device->SetRenderState(D3DRS_LIGHTING, 1);
    rendering.device->SetRenderState(D3DRS_FOGENABLE, 0);
    rendering.device->SetRenderState(D3DRS_AMBIENT, 0xFF303030);
    rendering.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    rendering.device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    rendering.device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    rendering.device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    rendering.device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    rendering.device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    // No rectangles: the clear covers the viewport in force, which is the last
    // layer selected in the frame before.
    rendering.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000040, 1.0f, 0);
}

void beginScene() {
    rendering.device->BeginScene();
}

void endFrame() {
    rendering.device->EndScene();
    rendering.device->Present(nullptr, nullptr, nullptr, nullptr);
    for (uint32_t stage = 0; stage < 8; ++stage)
        rendering.device->SetTexture(stage, nullptr);
}
