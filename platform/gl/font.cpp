// The device's text object: the glyph atlas in one texture, and every draw one
// batch of textured quads in pre-transformed screen vertices, drawn through the
// device interface with the states it needs set for the batch and restored
// after it.
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/font.h"
#include "platform/gl/font_face.h"
#include "platform/gl/font_layout.h"
#include "platform/gl/gl_device.h"

namespace {

struct TextVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
constexpr uint32_t text_fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct RenderValue {
    D3DRENDERSTATETYPE state;
    uint32_t value;
};
// Coverage blends the caller's colour over what is there; the text lies over
// everything, unlit and unfogged.
constexpr RenderValue render_values[] = {
    {D3DRS_ALPHABLENDENABLE, 1},
    {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRS_ALPHATESTENABLE, 0},
    {D3DRS_ZENABLE, D3DZB_FALSE},
    {D3DRS_CULLMODE, D3DCULL_NONE},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_FOGENABLE, 0},
    {D3DRS_LIGHTING, 0},
    {D3DRS_SPECULARENABLE, 0},
};

struct StageValue {
    uint32_t stage;
    D3DTEXTURESTAGESTATETYPE type;
    uint32_t value;
};
// The atlas's coverage times the caller's colour, its texels one to one on
// pixels; the stages after the first are off.
constexpr StageValue stage_values[] = {
    {0, D3DTSS_COLOROP, D3DTOP_MODULATE},    {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
    {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},    {0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
    {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},    {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
    {0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP}, {0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP},
    {0, D3DTSS_MINFILTER, D3DTEXF_POINT},    {0, D3DTSS_MAGFILTER, D3DTEXF_POINT},
    {0, D3DTSS_MIPFILTER, D3DTEXF_NONE},     {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
    {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
};

class TextFont final : public ID3DXFont {
public:
    TextFont(IDirect3DDevice8* device, IDirect3DTexture8* texture, gl::GlyphAtlas atlas)
        : device(device), texture(texture), atlas(std::move(atlas)) {
        device->AddRef();
    }

    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override {
        if (--references > 0)
            return references;
        delete this;
        return 0;
    }

    HRESULT Begin() override {
        if (begun)
            return D3DERR_INVALIDCALL;
        begun = true;
        for (size_t i = 0; i < std::size(render_values); ++i) {
            device->GetRenderState(render_values[i].state, &saved_render[i]);
            device->SetRenderState(render_values[i].state, render_values[i].value);
        }
        for (size_t i = 0; i < std::size(stage_values); ++i) {
            const StageValue& s = stage_values[i];
            device->GetTextureStageState(s.stage, s.type, &saved_stage[i]);
            device->SetTextureStageState(s.stage, s.type, s.value);
        }
        device->GetVertexShader(&saved_fvf);
        device->GetTexture(0, &saved_texture);
        // Drawing from memory unsets the stream source and the indices; a
        // module's stay as they were.
        if (auto* own = dynamic_cast<gl::Device*>(device)) {
            saved_binding = own->streamBinding();
            if (saved_binding.stream != nullptr)
                saved_binding.stream->AddRef();
            if (saved_binding.indices != nullptr)
                saved_binding.indices->AddRef();
        }
        return D3D_OK;
    }

    int32_t DrawTextA(const char* text, int32_t count, RECT* rect, uint32_t format,
                      D3DCOLOR colour) override {
        if (text == nullptr || rect == nullptr)
            return 0;
        const gl::TextLayout layout = gl::layoutText(text, count, *rect, format, atlas);
        if ((format & DT_CALCRECT) != 0) {
            rect->right = layout.extent.right;
            rect->bottom = layout.extent.bottom;
            return layout.height;
        }
        if (layout.quads.empty())
            return layout.height;

        // Pixel centres lie on whole numbers, so a texel lands on a pixel when
        // the quad's edges lie half a pixel before them.
        vertices.clear();
        const float su = 1.0f / static_cast<float>(atlas.width), sv = 1.0f / static_cast<float>(atlas.height);
        for (const gl::TextQuad& q : layout.quads) {
            const TextVertex a{q.x0 - 0.5f, q.y0 - 0.5f, 0, 1, colour, q.s0 * su, q.t0 * sv};
            const TextVertex b{q.x1 - 0.5f, q.y0 - 0.5f, 0, 1, colour, q.s1 * su, q.t0 * sv};
            const TextVertex c{q.x1 - 0.5f, q.y1 - 0.5f, 0, 1, colour, q.s1 * su, q.t1 * sv};
            const TextVertex d{q.x0 - 0.5f, q.y1 - 0.5f, 0, 1, colour, q.s0 * su, q.t1 * sv};
            vertices.insert(vertices.end(), {a, b, c, a, c, d});
        }
        const bool own_batch = !begun;
        if (own_batch)
            Begin();
        device->SetTexture(0, texture);
        device->SetVertexShader(text_fvf);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<uint32_t>(layout.quads.size() * 2),
                                vertices.data(), sizeof(TextVertex));
        if (own_batch)
            End();
        return layout.height;
    }

    HRESULT End() override {
        if (!begun)
            return D3DERR_INVALIDCALL;
        begun = false;
        for (size_t i = 0; i < std::size(render_values); ++i)
            device->SetRenderState(render_values[i].state, saved_render[i]);
        for (size_t i = 0; i < std::size(stage_values); ++i)
            device->SetTextureStageState(stage_values[i].stage, stage_values[i].type, saved_stage[i]);
        device->SetVertexShader(saved_fvf);
        device->SetTexture(0, saved_texture);
        if (saved_texture != nullptr)
            saved_texture->Release();
        saved_texture = nullptr;
        if (auto* own = dynamic_cast<gl::Device*>(device)) {
            own->restoreStreamBinding(saved_binding);
            if (saved_binding.stream != nullptr)
                saved_binding.stream->Release();
            if (saved_binding.indices != nullptr)
                saved_binding.indices->Release();
        }
        saved_binding = {};
        return D3D_OK;
    }

private:
    ~TextFont() override {
        if (begun)
            End();
        texture->Release();
        device->Release();
    }

    IDirect3DDevice8* device;
    IDirect3DTexture8* texture;
    gl::GlyphAtlas atlas;
    uint32_t references = 1;
    bool begun = false;
    uint32_t saved_render[std::size(render_values)] = {};
    uint32_t saved_stage[std::size(stage_values)] = {};
    uint32_t saved_fvf = 0;
    IDirect3DBaseTexture8* saved_texture = nullptr;
    gl::Device::StreamBinding saved_binding{};
    std::vector<TextVertex> vertices;
};

} // namespace

HRESULT D3DXCreateFont(IDirect3DDevice8* device, FontHandle font, ID3DXFont** text_font) {
    if (text_font == nullptr)
        return D3DERR_INVALIDCALL;
    *text_font = nullptr;
    gl::GlyphAtlas atlas;
    if (device == nullptr || !gl::renderGlyphAtlas(font, atlas))
        return D3DERR_INVALIDCALL;

    IDirect3DTexture8* texture = nullptr;
    HRESULT status =
        device->CreateTexture(static_cast<uint32_t>(atlas.width), static_cast<uint32_t>(atlas.height), 1, 0,
                              D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture);
    if (status < 0 || texture == nullptr)
        return status < 0 ? status : E_FAIL;
    D3DLOCKED_RECT locked{};
    status = texture->LockRect(0, &locked, nullptr, 0);
    if (status < 0) {
        texture->Release();
        return status;
    }
    // White texels whose alpha is the glyph's coverage.
    for (int32_t y = 0; y < atlas.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) +
                                                static_cast<ptrdiff_t>(y) * locked.Pitch);
        const uint8_t* coverage = atlas.coverage.data() + static_cast<size_t>(y) * atlas.width;
        for (int32_t x = 0; x < atlas.width; ++x)
            row[x] = (uint32_t{coverage[x]} << 24) | 0x00FFFFFF;
    }
    texture->UnlockRect(0);
    *text_font = new TextFont(device, texture, std::move(atlas));
    return D3D_OK;
}
