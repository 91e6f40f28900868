// The device's text object: the glyph atlas, and every draw one batch of
// textured quads in pre-transformed screen vertices, drawn through the device
// interface with the states it needs set for the batch and restored after it.
//
// A software rasterizer pays for every small triangle, and a console frame has
// some 2400 characters. So a drawn text is copied from the atlas, once, into a
// texture of its own (a run), and drawn as a single quad; the runs of the most
// recently drawn texts are kept, keyed by text and layout, so the console's
// unchanged lines cost one quad each frame. Texts too large for a run are drawn
// as one quad per character from the atlas texture.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>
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

// How many runs are kept, and the largest text a run holds.
constexpr size_t kept_runs = 128;
constexpr float largest_run = 2048;

// The formats that place the characters relative to the rectangle's edges: the
// rectangle's size is part of such a run's key.
constexpr uint32_t sized_formats = DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM | DT_WORDBREAK;

struct Run {
    IDirect3DTexture8* texture = nullptr;
    uint32_t texture_width = 0, texture_height = 0;
    float x = 0, y = 0, width = 0, height = 0; // the text's box, from the rectangle's top-left
    // The texels with any coverage: only they are drawn, since filling the
    // empty rest of the box is most of a text's cost on a software renderer.
    uint32_t ink_x = 0, ink_y = 0, ink_width = 0, ink_height = 0;
    uint64_t used = 0;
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

        const Run* run = findRun(text, count, *rect, format);
        vertices.clear();
        if (run != nullptr) {
            const auto ink_x = static_cast<float>(run->ink_x), ink_y = static_cast<float>(run->ink_y);
            const auto ink_width = static_cast<float>(run->ink_width);
            const auto ink_height = static_cast<float>(run->ink_height);
            gl::TextQuad q{static_cast<float>(rect->left) + run->x + ink_x,
                           static_cast<float>(rect->top) + run->y + ink_y,
                           static_cast<float>(rect->left) + run->x + ink_x + ink_width,
                           static_cast<float>(rect->top) + run->y + ink_y + ink_height,
                           ink_x,
                           ink_y,
                           ink_x + ink_width,
                           ink_y + ink_height};
            if (run->ink_width != 0 && ((format & DT_NOCLIP) != 0 || gl::clipQuad(q, *rect)))
                addQuad(q, colour, 1.0f / static_cast<float>(run->texture_width),
                        1.0f / static_cast<float>(run->texture_height));
        } else {
            for (const gl::TextQuad& q : layout.quads)
                addQuad(q, colour, 1.0f / static_cast<float>(atlas.width),
                        1.0f / static_cast<float>(atlas.height));
        }
        if (vertices.empty())
            return layout.height;

        const bool own_batch = !begun;
        if (own_batch)
            Begin();
        device->SetTexture(0, run != nullptr ? run->texture : texture);
        device->SetVertexShader(text_fvf);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<uint32_t>(vertices.size() / 3),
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
        for (auto& [key, run] : runs)
            run.texture->Release();
        for (IDirect3DTexture8* spare : spares)
            spare->Release();
        texture->Release();
        device->Release();
    }

    // Pixel centres lie on whole numbers, so a texel lands on a pixel when the
    // quad's edges lie half a pixel before them.
    void addQuad(const gl::TextQuad& q, D3DCOLOR colour, float su, float sv) {
        const TextVertex a{q.x0 - 0.5f, q.y0 - 0.5f, 0, 1, colour, q.s0 * su, q.t0 * sv};
        const TextVertex b{q.x1 - 0.5f, q.y0 - 0.5f, 0, 1, colour, q.s1 * su, q.t0 * sv};
        const TextVertex c{q.x1 - 0.5f, q.y1 - 0.5f, 0, 1, colour, q.s1 * su, q.t1 * sv};
        const TextVertex d{q.x0 - 0.5f, q.y1 - 0.5f, 0, 1, colour, q.s0 * su, q.t1 * sv};
        vertices.insert(vertices.end(), {a, b, c, a, c, d});
    }

    // The run of this text laid out so, made now if it is not kept; null when
    // the text is too large for one.
    const Run* findRun(const char* text, int32_t count, const RECT& rect, uint32_t format) {
        const size_t length = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
        key.clear();
        key.append(reinterpret_cast<const char*>(&format), sizeof format);
        if ((format & sized_formats) != 0) {
            const int32_t size[2] = {rect.right - rect.left, rect.bottom - rect.top};
            key.append(reinterpret_cast<const char*>(size), sizeof size);
        }
        key.append(text, length);
        ++clock;
        if (auto found = runs.find(key); found != runs.end()) {
            found->second.used = clock;
            return &found->second;
        }

        // The text's own box, from its quads before any clipping.
        const gl::TextLayout whole = gl::layoutText(text, count, rect, format | DT_NOCLIP, atlas);
        float x0 = whole.quads.front().x0, y0 = whole.quads.front().y0, x1 = x0, y1 = y0;
        for (const gl::TextQuad& q : whole.quads) {
            x0 = std::min(x0, q.x0);
            y0 = std::min(y0, q.y0);
            x1 = std::max(x1, q.x1);
            y1 = std::max(y1, q.y1);
        }
        if (x1 - x0 > largest_run || y1 - y0 > largest_run)
            return nullptr;

        Run run;
        run.x = x0 - static_cast<float>(rect.left);
        run.y = y0 - static_cast<float>(rect.top);
        run.width = x1 - x0;
        run.height = y1 - y0;
        run.texture_width = static_cast<uint32_t>(run.width);
        run.texture_height = static_cast<uint32_t>(run.height);
        run.texture = takeTexture(run.texture_width, run.texture_height);
        if (run.texture == nullptr)
            return nullptr;
        D3DLOCKED_RECT locked{};
        if (run.texture->LockRect(0, &locked, nullptr, 0) < 0) {
            run.texture->Release();
            return nullptr;
        }
        auto texel = [&](uint32_t x, uint32_t y) -> uint32_t& {
            return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) +
                                               static_cast<ptrdiff_t>(y) * locked.Pitch)[x];
        };
        for (uint32_t y = 0; y < run.texture_height; ++y)
            for (uint32_t x = 0; x < run.texture_width; ++x)
                texel(x, y) = 0x00FFFFFF;
        // Every quad is a copy of its atlas rectangle, texel for texel, or (an
        // underline) one texel of the solid strip stretched.
        for (const gl::TextQuad& q : whole.quads) {
            const auto left = static_cast<uint32_t>(q.x0 - x0), top = static_cast<uint32_t>(q.y0 - y0);
            const auto w = static_cast<uint32_t>(q.x1 - q.x0), h = static_cast<uint32_t>(q.y1 - q.y0);
            const bool copy = q.s1 - q.s0 == q.x1 - q.x0;
            for (uint32_t y = 0; y < h; ++y) {
                for (uint32_t x = 0; x < w; ++x) {
                    const auto s = static_cast<size_t>(copy ? q.s0 + static_cast<float>(x) : q.s0);
                    const auto t = static_cast<size_t>(copy ? q.t0 + static_cast<float>(y) : q.t0);
                    const uint32_t a = atlas.coverage[t * static_cast<size_t>(atlas.width) + s];
                    uint32_t& out = texel(left + x, top + y);
                    out = std::max(out >> 24, a) << 24 | 0x00FFFFFF;
                }
            }
        }
        uint32_t left = run.texture_width, top = run.texture_height, right = 0, bottom = 0;
        for (uint32_t y = 0; y < run.texture_height; ++y)
            for (uint32_t x = 0; x < run.texture_width; ++x)
                if ((texel(x, y) >> 24) != 0) {
                    left = std::min(left, x), right = std::max(right, x + 1);
                    top = std::min(top, y), bottom = std::max(bottom, y + 1);
                }
        if (right > left) {
            run.ink_x = left, run.ink_y = top;
            run.ink_width = right - left, run.ink_height = bottom - top;
        }
        run.texture->UnlockRect(0);

        if (runs.size() >= kept_runs)
            dropOldestRun();
        run.used = clock;
        return &runs.emplace(key, run).first->second;
    }

    void dropOldestRun() {
        auto oldest = runs.begin();
        for (auto it = runs.begin(); it != runs.end(); ++it)
            if (it->second.used < oldest->second.used)
                oldest = it;
        spares.push_back(oldest->second.texture);
        runs.erase(oldest);
    }

    // A texture of that size: one a dropped run left, or a new one.
    IDirect3DTexture8* takeTexture(uint32_t width, uint32_t height) {
        for (size_t i = 0; i < spares.size(); ++i) {
            D3DSURFACE_DESC desc{};
            if (spares[i]->GetLevelDesc(0, &desc) == D3D_OK && desc.Width == width && desc.Height == height) {
                IDirect3DTexture8* found = spares[i];
                spares.erase(spares.begin() + static_cast<ptrdiff_t>(i));
                return found;
            }
        }
        // Spares of other sizes are let go rather than hoarded.
        while (spares.size() > 8) {
            spares.front()->Release();
            spares.erase(spares.begin());
        }
        IDirect3DTexture8* made = nullptr;
        if (device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &made) < 0)
            return nullptr;
        return made;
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
    std::unordered_map<std::string, Run> runs;
    std::vector<IDirect3DTexture8*> spares;
    std::string key;
    uint64_t clock = 0;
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
