#include "graphics/layers.h"

#include <cstdint>

#include "app/display_settings.h"
#include "graphics/direct3d.h"

void createLayer(const char* name, float x, float y, float width, float height, float min_z, float max_z) {
    const float w = static_cast<float>(display_settings.width);
    const float h = static_cast<float>(display_settings.height);
    D3DVIEWPORT8 viewport{};
    viewport.X = static_cast<uint32_t>(w * x);
    viewport.Y = static_cast<uint32_t>(h * y);
    viewport.Width = static_cast<uint32_t>(w * width);
    viewport.Height = static_cast<uint32_t>(h * height);
    viewport.MinZ = min_z;
    viewport.MaxZ = max_z;
    layers.emplace(name, RenderLayer{name, viewport});
}

void selectLayer(const char* name) {
    auto found = layers.find(name);
    if (found != layers.end() && device != nullptr)
        device->SetViewport(&found->second.viewport);
}

void destroyLayer(const char* name) {
    layers.erase(name);
}

void clearLayers() {
    layers.clear();
}

void beginFrame() {
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_LIGHTING, 1);
    device->SetRenderState(D3DRS_FOGENABLE, 0);
    device->SetRenderState(D3DRS_AMBIENT, 0xFF303030);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    // No rectangles: the clear covers the viewport in force, which is the last
    // layer selected in the frame before.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000040, 1.0f, 0);
}

void beginScene() {
    device->BeginScene();
}

void endFrame() {
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    for (uint32_t stage = 0; stage < 8; ++stage)
        device->SetTexture(stage, nullptr);
}
