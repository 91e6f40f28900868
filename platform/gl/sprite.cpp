// The sprite: textured quads in screen pixels, drawn through the device itself
// as pre-transformed vertices, with the states it needs saved and restored.
#include <cmath>

#include "platform/gl/gl_device.h"

namespace gl {

namespace {

// The texture's texels filtered, the vertex colours shaded across the quad.
constexpr BatchLook sprite_look{D3DSHADE_GOURAUD, D3DTEXF_LINEAR};

} // namespace

// The reference keeps the device alive for as long as the sprite draws through it.
Sprite::Sprite(Device* device) : device(device) {
    device->AddRef();
}

// An open Begin is closed first, because putting the states back needs the device that Release may
// let go.
Sprite::~Sprite() {
    if (begun)
        End();
    device->Release();
}

// A second Begin without an End is refused, which keeps hold and putBack paired.
HRESULT Sprite::Begin() {
    if (begun)
        return D3DERR_INVALIDCALL;
    begun = true;
    held.hold(*device, sprite_look);
    return D3D_OK;
}

HRESULT Sprite::End() {
    if (!begun)
        return D3DERR_INVALIDCALL;
    begun = false;
    held.putBack(*device);
    return D3D_OK;
}

// Null scaling, centre or translation stand for 1, (0, 0) and (0, 0). The centre is in scaled
// pixels: at scaling 2, a centre of (8, 8) pivots on the source's texel (4, 4).
HRESULT Sprite::Draw(IDirect3DTexture8* texture, const RECT* source, const D3DXVECTOR2* scaling,
                     const D3DXVECTOR2* centre, float rotation, const D3DXVECTOR2* translation,
                     D3DCOLOR colour) {
    // scale, then rotate about the centre, then translate (row vectors).
    const float sx = scaling != nullptr ? scaling->x : 1, sy = scaling != nullptr ? scaling->y : 1;
    const float cx = centre != nullptr ? centre->x : 0, cy = centre != nullptr ? centre->y : 0;
    const float tx = translation != nullptr ? translation->x : 0,
                ty = translation != nullptr ? translation->y : 0;
    // A quarter turn about (8, 8) at scale 1 has c = 0 and s = 1, so the last row is (16, 0) and
    // (8, 8) maps to (-8 + 16, 8 + 0), itself.
    const float c = std::cos(rotation), s = std::sin(rotation);
    // p' = ((p * S - centre) * R + centre) + translation, with R rows (c, s), (-s, c).
    const float m[3][2] = {
        {sx * c, sx * s},
        {-sy * s, sy * c},
        {-cx * c + cy * s + cx + tx, -cx * s - cy * c + cy + ty},
    };
    return drawQuad(texture, source, m, colour);
}

HRESULT Sprite::DrawTransform(IDirect3DTexture8* texture, const RECT* source, const D3DMATRIX* transform,
                              D3DCOLOR colour) {
    if (transform == nullptr)
        return D3DERR_INVALIDCALL;
    // The quad lies at z = 0, so the transform's third row would add nothing; its fourth holds the
    // translation.
    const float m[3][2] = {
        {transform->m[0][0], transform->m[0][1]},
        {transform->m[1][0], transform->m[1][1]},
        {transform->m[3][0], transform->m[3][1]},
    };
    return drawQuad(texture, source, m, colour);
}

HRESULT Sprite::drawQuad(IDirect3DTexture8* texture, const RECT* source, const float m[3][2],
                         D3DCOLOR colour) {
    D3DSURFACE_DESC desc{};
    if (texture == nullptr || texture->GetLevelDesc(0, &desc) < 0)
        return D3DERR_INVALIDCALL;
    RECT r = source != nullptr
                 ? *source
                 : RECT{0, 0, static_cast<int32_t>(desc.Width), static_cast<int32_t>(desc.Height)};
    const float w = static_cast<float>(r.right - r.left), h = static_cast<float>(r.bottom - r.top);
    // In a texture 256 texels wide, a source from 64 to 128 gives u0 = 0.25 and u1 = 0.5. Nothing
    // clamps the rectangle: one past the edge gives coordinates outside 0 to 1.
    const float u0 = static_cast<float>(r.left) / static_cast<float>(desc.Width);
    const float v0 = static_cast<float>(r.top) / static_cast<float>(desc.Height);
    const float u1 = static_cast<float>(r.right) / static_cast<float>(desc.Width);
    const float v1 = static_cast<float>(r.bottom) / static_cast<float>(desc.Height);
    // Rows of x, y, u, v, going round the quad from its top left, so that the fan's triangles
    // 0-1-2 and 0-2-3 cover it.
    const float corners[4][4] = {{0, 0, u0, v0}, {w, 0, u1, v0}, {w, h, u1, v1}, {0, h, u0, v1}};
    BatchVertex vertices[4];
    for (int i = 0; i < 4; ++i) {
        const float x = corners[i][0], y = corners[i][1];
        // Pixel edges lie half a pixel before the centres: texels land one to
        // one on pixels at whole translations.
        vertices[i] = BatchVertex{x * m[0][0] + y * m[1][0] + m[2][0] - 0.5f,
                                  x * m[0][1] + y * m[1][1] + m[2][1] - 0.5f,
                                  0,
                                  1,
                                  colour,
                                  corners[i][2],
                                  corners[i][3]};
    }
    // Read before Begin changes it: a draw outside Begin and End brackets itself, one inside uses
    // the states already held.
    const bool bracket = !begun;
    if (bracket && Begin() < 0)
        return D3DERR_INVALIDCALL;
    device->SetVertexShader(batch_fvf);
    device->SetTexture(0, texture);
    // The status is kept so that End still runs after a failed draw.
    const HRESULT result = device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, vertices, sizeof(BatchVertex));
    if (bracket)
        End();
    return result;
}

} // namespace gl

HRESULT D3DXCreateSprite(IDirect3DDevice8* device, ID3DXSprite** sprite) {
    if (sprite == nullptr)
        return D3DERR_INVALIDCALL;
    *sprite = nullptr;
    // A null device, or one of another class, gives null here and is refused.
    auto* ours = dynamic_cast<gl::Device*>(device);
    if (ours == nullptr)
        return D3DERR_INVALIDCALL;
    *sprite = new gl::Sprite(ours);
    return D3D_OK;
}
