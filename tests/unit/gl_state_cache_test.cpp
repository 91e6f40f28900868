// The OpenGL device's state cache: what reaches GL at a draw, GL names used
// again, and the sprite's and the text object's batches among the device's
// draws.
#include "tests/unit/gl_device_fixture.h"

namespace gl_test {

// ---- the state cache: what reaches GL at a draw ----

class GlCache;

// A change of device state and the draw that shows it: `draw` draws in the
// rectangle given with the states in force, which show `before` at the
// rectangle's centre until `change`, and `after` from then on; `undo` sets the
// states back. `setup` runs first.
struct CacheCase {
    const char* name;
    std::function<void(GlCache*)> setup;
    std::function<void(GlCache*, const Rect&)> draw;
    std::function<void(GlCache*)> change, undo;
    uint32_t before, after;
    int tolerance;
};

class GlCache : public GlDevice, public ::testing::WithParamInterface<CacheCase> {
public:
    using GlDevice::device;
    using GlDevice::screenQuad;
    using GlDevice::screenTexQuad;
    using GlDevice::setViewport;
    using GlDevice::texture;
    using GlDevice::worldQuad;

    // Side by side, none touching another.
    static constexpr Rect first{2, 2, 26, 26}, second{28, 2, 52, 26}, third{54, 2, 78, 26};

    static uint32_t centre(const std::vector<uint32_t>& pixels, const Rect& r) {
        return at(pixels, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    void TearDown() override {
        for (IDirect3DTexture8* t : textures)
            if (t != nullptr)
                t->Release();
        GlDevice::TearDown();
    }

    // A texture of one texel (or, with two, red then green side by side; with
    // `rows` 2, one above the other) that lives as long as the test.
    IDirect3DTexture8* kept(std::vector<uint32_t> texels, uint32_t rows = 1) {
        const auto w = static_cast<uint32_t>(texels.size()) / rows;
        return keep(texture(w, rows, texels));
    }

    IDirect3DTexture8* keep(IDirect3DTexture8* t) {
        textures.push_back(t);
        return t;
    }

    std::vector<IDirect3DTexture8*> textures;
};

// Pre-transformed quads in the rectangle.
auto screenDraw(D3DCOLOR colour) {
    return [colour](GlCache* f, const Rect& r) { f->screenQuad(r, colour); };
}

// A green quad at depth 0.25, then a red one at 0.5 over it.
void occluded(GlCache* f, const Rect& r) {
    f->screenQuad(r, 0xFF00FF00, 0.25f);
    f->screenQuad(r, 0xFFFF0000, 0.5f);
}

// A red quad at depth 0.5, then a green one at 0.75 over it.
void redThenFartherGreen(GlCache* f, const Rect& r) {
    f->screenQuad(r, 0xFFFF0000, 0.5f);
    f->screenQuad(r, 0xFF00FF00, 0.75f);
}

// A quad through identity transforms filling a viewport of the rectangle, which
// is left in force for the next draw only as long as this one draws.
void worldDraw(GlCache* f, const Rect& r) {
    f->setViewport(static_cast<uint32_t>(r.left), static_cast<uint32_t>(r.top),
                   static_cast<uint32_t>(r.right - r.left), static_cast<uint32_t>(r.bottom - r.top));
    f->worldQuad(1, 0.5f, 0xFF00FF00);
    f->setViewport(0, 0, W, H);
}

// The stage's texture across the rectangle, twice over (u from 0 to 2), under a
// white diffuse colour.
void texturedDraw(GlCache* f, const Rect& r) {
    f->screenTexQuad(r, 0, 0, 2, 1);
}

void renderStates(IDirect3DDevice8* d,
                  std::initializer_list<std::pair<D3DRENDERSTATETYPE, uint32_t>> states) {
    for (const auto& [state, value] : states)
        d->SetRenderState(state, value);
}

D3DMATERIAL8 greyMaterial(float ambient) {
    D3DMATERIAL8 m{};
    m.Diffuse = {1, 1, 1, 1};
    m.Ambient = {ambient, ambient, ambient, 1};
    return m;
}

std::vector<CacheCase> cacheCases() {
    auto nothing = [](GlCache*) {};
    auto blending = [](GlCache* f) {
        renderStates(f->device, {{D3DRS_ALPHABLENDENABLE, 1},
                                 {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                                 {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}});
    };
    // The stage's texture, one texel of 0x8080FF, or red and green.
    auto pale = [](GlCache* f) { f->device->SetTexture(0, f->kept({0xFF8080FF})); };
    auto red_green = [](GlCache* f) { f->device->SetTexture(0, f->kept({0xFFFF0000, 0xFF00FF00})); };
    const uint32_t half_red = 0x800020; // 0x80FF0000 over the clear blue
    return {
        {"blending_on", nothing, screenDraw(0x80FF0000), blending,
         [](GlCache* f) { f->device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0); }, 0xFF0000, half_red, 2},
        {"blend_factor_alone", blending, screenDraw(0x80FF0000),
         [](GlCache* f) { f->device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE); },
         [](GlCache* f) { f->device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA); }, half_red,
         0x800040, 2},
        {"alpha_test_on", nothing, screenDraw(0x40FFFFFF),
         [](GlCache* f) {
             renderStates(
                 f->device,
                 {{D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER}, {D3DRS_ALPHAREF, 0x80}});
         },
         [](GlCache* f) { f->device->SetRenderState(D3DRS_ALPHATESTENABLE, 0); }, 0xFFFFFF, clear_blue, 0},
        {"alpha_reference_alone",
         [](GlCache* f) {
             renderStates(
                 f->device,
                 {{D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER}, {D3DRS_ALPHAREF, 0x30}});
         },
         screenDraw(0x40FFFFFF), [](GlCache* f) { f->device->SetRenderState(D3DRS_ALPHAREF, 0x80); },
         [](GlCache* f) { f->device->SetRenderState(D3DRS_ALPHAREF, 0x30); }, 0xFFFFFF, clear_blue, 0},
        {"depth_test_off", nothing, occluded,
         [](GlCache* f) { f->device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE); },
         [](GlCache* f) { f->device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE); }, 0x00FF00, 0xFF0000, 0},
        {"depth_function", nothing, occluded,
         [](GlCache* f) { f->device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS); },
         [](GlCache* f) { f->device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL); }, 0x00FF00, 0xFF0000, 0},
        {"depth_writes_off", nothing, redThenFartherGreen,
         [](GlCache* f) { f->device->SetRenderState(D3DRS_ZWRITEENABLE, 0); },
         [](GlCache* f) { f->device->SetRenderState(D3DRS_ZWRITEENABLE, 1); }, 0xFF0000, 0x00FF00, 0},
        {"cull_clockwise", nothing, screenDraw(0xFFFFFFFF),
         [](GlCache* f) { f->device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW); },
         [](GlCache* f) { f->device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW); }, 0xFFFFFF, clear_blue, 0},
        // The quad's diagonal edge passes beside the centre.
        {"wireframe", nothing,
         [](GlCache* f, const Rect& r) {
             f->screenQuad({r.left, r.top - 2, r.right, r.bottom + 8}, 0xFFFFFFFF);
         },
         [](GlCache* f) { f->device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME); },
         [](GlCache* f) { f->device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID); }, 0xFFFFFF, clear_blue,
         0},
        // Linear fog from 0 to 1 at a distance of 0.5: half the fog's red.
        {"fog_on",
         [](GlCache* f) {
             const float start = 0, end = 1;
             uint32_t start_bits, end_bits;
             std::memcpy(&start_bits, &start, 4);
             std::memcpy(&end_bits, &end, 4);
             renderStates(f->device, {{D3DRS_FOGTABLEMODE, D3DFOG_LINEAR},
                                      {D3DRS_FOGSTART, start_bits},
                                      {D3DRS_FOGEND, end_bits},
                                      {D3DRS_FOGCOLOR, 0xFFFF0000}});
         },
         worldDraw, [](GlCache* f) { f->device->SetRenderState(D3DRS_FOGENABLE, 1); },
         [](GlCache* f) { f->device->SetRenderState(D3DRS_FOGENABLE, 0); }, 0x00FF00, 0x808000, 4},
        {"lighting_on", [](GlCache* f) { f->device->SetRenderState(D3DRS_AMBIENT, 0xFF808080); }, worldDraw,
         [](GlCache* f) { f->device->SetRenderState(D3DRS_LIGHTING, 1); },
         [](GlCache* f) { f->device->SetRenderState(D3DRS_LIGHTING, 0); }, 0x00FF00, 0x808080, 2},
        {"ambient_alone",
         [](GlCache* f) {
             renderStates(f->device, {{D3DRS_LIGHTING, 1}, {D3DRS_AMBIENT, 0xFF808080}});
         },
         worldDraw, [](GlCache* f) { f->device->SetRenderState(D3DRS_AMBIENT, 0xFF404040); },
         [](GlCache* f) { f->device->SetRenderState(D3DRS_AMBIENT, 0xFF808080); }, 0x808080, 0x404040, 2},
        {"material",
         [](GlCache* f) {
             renderStates(f->device,
                          {{D3DRS_LIGHTING, 1}, {D3DRS_AMBIENT, 0xFF808080}, {D3DRS_COLORVERTEX, 0}});
         },
         worldDraw,
         [](GlCache* f) {
             const D3DMATERIAL8 m = greyMaterial(0.5f);
             f->device->SetMaterial(&m);
         },
         [](GlCache* f) {
             const D3DMATERIAL8 m = greyMaterial(1);
             f->device->SetMaterial(&m);
         },
         0x808080, 0x404040, 2},
        {"stage_operation", pale, texturedDraw,
         [](GlCache* f) {
             f->device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
             f->device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
         },
         [](GlCache* f) {
             f->device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
             f->device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
         },
         0x8080FF, 0xFFFFFF, 1},
        {"texture_factor_alone",
         [=](GlCache* f) {
             pale(f);
             f->device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
             f->device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
             f->device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00);
         },
         texturedDraw, [](GlCache* f) { f->device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF0000); },
         [](GlCache* f) { f->device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00); }, 0x00FF00, 0xFF0000,
         0},
        // Wrapped, the middle of the quad is the first texel again; clamped, the
        // second.
        {"texture_address", red_green, texturedDraw,
         [](GlCache* f) { f->device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP); },
         [](GlCache* f) { f->device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP); }, 0xFF0000,
         0x00FF00, 0},
        {"texture_unbound", pale, texturedDraw, [](GlCache* f) { f->device->SetTexture(0, nullptr); },
         [](GlCache* f) { f->device->SetTexture(0, f->textures.back()); }, 0x8080FF, 0xFFFFFF, 1},
        // Red above green, twice down the quad (v from 0 to 2): wrapped, the
        // middle is red again; clamped, green.
        {"texture_address_v",
         [](GlCache* f) {
             f->device->SetTexture(0, f->kept({0xFFFF0000, 0xFF00FF00}, 2));
         },
         [](GlCache* f, const Rect& r) { f->screenTexQuad(r, 0, 0, 1, 2); },
         [](GlCache* f) { f->device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP); },
         [](GlCache* f) { f->device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP); }, 0xFF0000,
         0x00FF00, 0},
        // The middle of the quad (u 1.04) lies outside the texture: the border.
        {"border_colour_alone",
         [=](GlCache* f) {
             red_green(f);
             f->device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_BORDER);
             f->device->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0xFF0000FF);
         },
         texturedDraw, [](GlCache* f) { f->device->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0xFFFFFF00); },
         [](GlCache* f) { f->device->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0xFF0000FF); }, 0x0000FF,
         0xFFFF00, 0},
        // Magnified, the middle samples 2.08 texels in: the first texel again
        // (wrapped), or 0.58 of it and 0.42 of the second.
        {"magnification_filter", red_green, texturedDraw,
         [](GlCache* f) { f->device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR); },
         [](GlCache* f) { f->device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT); }, 0xFF0000,
         0x956A00, 3},
        // Minified (36 texels over the quad's 24 pixels), the middle samples
        // 18.75 texels in: a red texel, or 0.75 of it and 0.25 of the green next.
        {"minification_filter", red_green,
         [](GlCache* f, const Rect& r) { f->screenTexQuad(r, 0, 0, 18, 1); },
         [](GlCache* f) { f->device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR); },
         [](GlCache* f) { f->device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT); }, 0xFF0000,
         0xBF4000, 3},
        // 16 texels over 4 pixels: the red first level, or with a mip filter
        // the green second.
        {"mip_filter", [](GlCache* f) { f->device->SetTexture(0, f->keep(redOverGreenLevels(f))); },
         [](GlCache* f, const Rect& r) {
             const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
             f->screenTexQuad({x - 2, y - 2, x + 2, y + 2}, 0, 0, 1, 1);
         },
         [](GlCache* f) { f->device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_POINT); },
         [](GlCache* f) { f->device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE); }, 0xFF0000,
         0x00FF00, 0},
    };
}

// Every change is made twice: setting a state to the value it has changes
// nothing.
TEST_P(GlCache, AChangeBetweenTwoDrawsReachesTheSecondOnly) {
    const CacheCase& c = GetParam();
    c.setup(this);
    c.draw(this, first);
    c.change(this);
    c.change(this);
    c.draw(this, second);
    const auto pixels = presented();
    EXPECT_TRUE(rgbNear(centre(pixels, first), c.before, c.tolerance));
    EXPECT_TRUE(rgbNear(centre(pixels, second), c.after, c.tolerance));
}

TEST_P(GlCache, AChangeBeforeTheFirstDrawReachesIt) {
    const CacheCase& c = GetParam();
    c.setup(this);
    c.change(this);
    c.draw(this, second);
    EXPECT_TRUE(rgbNear(centre(presented(), second), c.after, c.tolerance));
}

TEST_P(GlCache, AChangeUndoneReachesTheDrawAfterIt) {
    const CacheCase& c = GetParam();
    c.setup(this);
    c.draw(this, first);
    c.change(this);
    c.draw(this, second);
    c.undo(this);
    c.draw(this, third);
    const auto pixels = presented();
    EXPECT_TRUE(rgbNear(centre(pixels, first), c.before, c.tolerance));
    EXPECT_TRUE(rgbNear(centre(pixels, second), c.after, c.tolerance));
    EXPECT_TRUE(rgbNear(centre(pixels, third), c.before, c.tolerance));
}

// A frame between the two draws: presented, the states of the next set again
// as the frame's start sets them, cleared.
TEST_P(GlCache, AChangeAfterPresentReachesTheNextFrame) {
    const CacheCase& c = GetParam();
    c.setup(this);
    c.draw(this, first);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    c.setup(this);
    clear(clear_blue);
    c.change(this);
    c.draw(this, second);
    const auto pixels = presented();
    EXPECT_TRUE(rgbNear(centre(pixels, first), clear_blue, 0));
    EXPECT_TRUE(rgbNear(centre(pixels, second), c.after, c.tolerance));
}

// Presenting draws into the window with GL state of its own: a state set before
// it still holds for the next frame's draws, set once and never again.
TEST_P(GlCache, AStateSetBeforePresentHoldsAfterIt) {
    const CacheCase& c = GetParam();
    c.setup(this);
    c.change(this);
    c.draw(this, first);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    clear(clear_blue);
    c.draw(this, second);
    const auto pixels = presented();
    EXPECT_TRUE(rgbNear(centre(pixels, first), clear_blue, 0));
    EXPECT_TRUE(rgbNear(centre(pixels, second), c.after, c.tolerance));
}

INSTANTIATE_TEST_SUITE_P(Cases, GlCache, ::testing::ValuesIn(cacheCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A clear sets the viewport's depth range for itself; a screen draw after it
// still has the whole depth range (its z is the depth).
TEST_F(GlDevice, ClearBetweenScreenDrawsLeavesThemTheirDepthRange) {
    setViewport(0, 0, W, H, 0, 0);
    ASSERT_EQ(screenQuad({10, 10, 30, 30}, 0xFF00FF00, 0.5f), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, clear_blue, 1, 0), D3D_OK);
    ASSERT_EQ(screenQuad({10, 10, 30, 30}, 0xFFFF0000, 0.75f), D3D_OK); // behind the first in depth
    ASSERT_EQ(screenQuad({40, 10, 60, 30}, 0xFFFF0000, 0.75f), D3D_OK);
    const auto pixels = presented();
    EXPECT_EQ(mismatches(pixels, {40, 10, 60, 30}, 0xFF0000, clear_blue), 0);
}

// Making and filling a texture binds it in GL; the stage's own texture is
// drawn after it all the same. (The second draw changes the first stage's
// filter alone, so that GL's active texture unit is the first stage's.)
TEST_F(GlDevice, TextureMadeBetweenDrawsLeavesTheStagesTexture) {
    IDirect3DTexture8* red = texture(1, 1, {0xFFFF0000});
    device->SetTexture(0, red);
    ASSERT_EQ(screenTexQuad({10, 10, 30, 30}, 0, 0, 1, 1), D3D_OK);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    ASSERT_EQ(screenTexQuad({10, 34, 30, 54}, 0, 0, 1, 1), D3D_OK);
    IDirect3DTexture8* green = texture(1, 1, {0xFF00FF00});
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(green->LockRect(0, &locked, nullptr, 0), D3D_OK);
    ASSERT_EQ(green->UnlockRect(0), D3D_OK);
    ASSERT_EQ(screenTexQuad({40, 10, 60, 30}, 0, 0, 1, 1), D3D_OK);
    device->SetTexture(0, nullptr);
    red->Release();
    green->Release();
    const auto pixels = presented();
    EXPECT_TRUE(rgbNear(at(pixels, 20, 20), 0xFF0000, 0));
    EXPECT_TRUE(rgbNear(at(pixels, 20, 44), 0xFF0000, 0));
    EXPECT_TRUE(rgbNear(at(pixels, 50, 20), 0xFF0000, 0));
}

// Lighting, fog and the depth range are the device's for transformed vertices
// and off for screen vertices, draw by draw as they come.
TEST_F(GlDevice, ScreenAndTransformedDrawsInTurnEachHaveTheirOwnLighting) {
    device->SetRenderState(D3DRS_LIGHTING, 1);
    device->SetRenderState(D3DRS_AMBIENT, 0xFF808080);
    auto world = [&](uint32_t x) {
        setViewport(x, 20, 20, 20);
        ASSERT_EQ(worldQuad(1, 0.5f, 0xFF00FF00), D3D_OK);
        setViewport(0, 0, W, H);
    };
    world(4);
    ASSERT_EQ(screenQuad({30, 20, 50, 40}, 0xFF00FF00), D3D_OK);
    world(56);
    const auto pixels = presented();
    EXPECT_TRUE(rgbNear(at(pixels, 14, 30), 0x808080, 2));
    EXPECT_TRUE(rgbNear(at(pixels, 40, 30), 0x00FF00, 0));
    EXPECT_TRUE(rgbNear(at(pixels, 66, 30), 0x808080, 2));
}

// Mesa gives a deleted object's GL name to the next one made only when its
// force_gl_names_reuse option is set; other drivers do it by themselves.
class GlNamesReused : public GlDevice {
protected:
    void SetUp() override {
        setenv("force_gl_names_reuse", "true", 1);
        GlDevice::SetUp();
    }
    void TearDown() override {
        GlDevice::TearDown();
        unsetenv("force_gl_names_reuse");
    }
};

// A buffer let go of and another made after it (with the first one's GL
// name): the draw reads the new one's vertices.
TEST_F(GlNamesReused, VertexBufferMadeInPlaceOfAnotherIsDrawnFrom) {
    auto filled = [&](const Rect& r, D3DCOLOR colour) {
        const float l = r.left - 0.5f, t = r.top - 0.5f, rr = r.right - 0.5f, b = r.bottom - 0.5f;
        const ScreenVertex v[4] = {
            {l, t, 0, 1, colour}, {rr, t, 0, 1, colour}, {rr, b, 0, 1, colour}, {l, b, 0, 1, colour}};
        IDirect3DVertexBuffer8* vb = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(sizeof v, 0, screen_fvf, D3DPOOL_MANAGED, &vb), D3D_OK);
        uint8_t* bytes = nullptr;
        EXPECT_EQ(vb->Lock(0, 0, &bytes, 0), D3D_OK);
        std::memcpy(bytes, v, sizeof v);
        EXPECT_EQ(vb->Unlock(), D3D_OK);
        return vb;
    };
    device->SetVertexShader(screen_fvf);
    IDirect3DVertexBuffer8* vb = filled({10, 10, 30, 30}, 0xFFFF0000);
    ASSERT_EQ(device->SetStreamSource(0, vb, sizeof(ScreenVertex)), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, nullptr, 0), D3D_OK);
    vb->Release();
    vb = filled({40, 10, 60, 30}, 0xFF00FF00);
    ASSERT_EQ(device->SetStreamSource(0, vb, sizeof(ScreenVertex)), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, nullptr, 0), D3D_OK);
    vb->Release();
    const auto pixels = presented();
    EXPECT_TRUE(rgbNear(at(pixels, 20, 20), 0xFF0000, 0));
    EXPECT_TRUE(rgbNear(at(pixels, 50, 20), 0x00FF00, 0));
}

// A texture let go of while a stage holds it in GL, and another made after it
// with the first one's GL name: the draw shows the second one's texels.
TEST_F(GlNamesReused, TextureMadeInPlaceOfAnotherIsDrawnFrom) {
    auto name = [](IDirect3DTexture8* t) { return static_cast<gl::Texture*>(t)->name; };
    IDirect3DTexture8* red = texture(1, 1, {0xFFFF0000});
    device->SetTexture(0, red);
    ASSERT_EQ(screenTexQuad({10, 10, 30, 30}, 0, 0, 1, 1), D3D_OK);
    device->SetTexture(0, nullptr);
    const GLuint red_name = name(red);
    red->Release();
    IDirect3DTexture8* green = texture(1, 1, {0xFF00FF00});
    ASSERT_EQ(name(green), red_name) << "GL gave the new texture a name of its own";
    device->SetTexture(0, green);
    ASSERT_EQ(screenTexQuad({40, 10, 60, 30}, 0, 0, 1, 1), D3D_OK);
    device->SetTexture(0, nullptr);
    green->Release();
    const auto pixels = presented();
    EXPECT_TRUE(rgbNear(at(pixels, 20, 20), 0xFF0000, 0));
    EXPECT_TRUE(rgbNear(at(pixels, 50, 20), 0x00FF00, 0));
}

// Screen vertices whose rhw is not 1 are made homogeneous in memory of the
// device's; the next draw, with rhw 1, is drawn from its own vertices.
TEST_F(GlDevice, ScreenDrawsWithAndWithoutRhwOfOneEachUseTheirOwnVertices) {
    auto quad = [&](const Rect& r, float rhw, D3DCOLOR colour) {
        const float l = r.left - 0.5f, t = r.top - 0.5f, rr = r.right - 0.5f, b = r.bottom - 0.5f;
        const ScreenVertex v[4] = {
            {l, t, 0, rhw, colour}, {rr, t, 0, rhw, colour}, {rr, b, 0, rhw, colour}, {l, b, 0, rhw, colour}};
        device->SetVertexShader(screen_fvf);
        return device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(ScreenVertex));
    };
    ASSERT_EQ(quad({4, 4, 20, 20}, 0.5f, 0xFFFF0000), D3D_OK);
    ASSERT_EQ(quad({24, 4, 40, 20}, 1, 0xFF00FF00), D3D_OK);
    ASSERT_EQ(quad({44, 4, 60, 20}, 2, 0xFF0000FF), D3D_OK);
    ASSERT_EQ(quad({64, 4, 76, 20}, 1, 0xFFFFFFFF), D3D_OK);
    const auto pixels = presented();
    EXPECT_TRUE(rgbNear(at(pixels, 12, 12), 0xFF0000, 0));
    EXPECT_TRUE(rgbNear(at(pixels, 32, 12), 0x00FF00, 0));
    EXPECT_TRUE(rgbNear(at(pixels, 52, 12), 0x0000FF, 0));
    EXPECT_TRUE(rgbNear(at(pixels, 70, 12), 0xFFFFFF, 0));
    EXPECT_TRUE(rgbNear(at(pixels, 22, 12), clear_blue, 0));
}

// ---- the sprite's and the text object's batches among the device's draws ----

struct BatchCase {
    const char* name;
    // Draws a white batch over the rectangle; nonzero when it could not.
    std::function<HRESULT(IDirect3DDevice8*, ID3DXSprite*, IDirect3DTexture8*, const Rect&)> batch;
};

class GlBatch : public GlDevice, public ::testing::WithParamInterface<BatchCase> {};

HRESULT spriteAt(ID3DXSprite* sprite, IDirect3DTexture8* white, const Rect& r) {
    const D3DXVECTOR2 scaling{static_cast<float>(r.right - r.left) / 4,
                              static_cast<float>(r.bottom - r.top) / 4};
    const D3DXVECTOR2 at_pixel{static_cast<float>(r.left), static_cast<float>(r.top)};
    return sprite->Draw(white, nullptr, &scaling, nullptr, 0, &at_pixel, 0xFFFFFFFF);
}

// The device's states, set before the batch and drawn with once: depth test and
// writes, no blending, the stage's texture with its own filter and addressing.
// After the batch (which sets its own and puts them back), the device's draws
// have them again.
TEST_P(GlBatch, TheDevicesStatesHoldForItsDrawsAfterTheBatch) {
    const BatchCase& c = GetParam();
    IDirect3DTexture8* white = texture(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFF));
    IDirect3DTexture8* red_green = texture(2, 1, {0xFFFF0000, 0xFF00FF00});
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetTexture(0, red_green);
    ASSERT_EQ(screenTexQuad({10, 34, 50, 44}, 0, 0, 2, 1), D3D_OK);
    device->SetTexture(0, nullptr);
    ASSERT_EQ(screenQuad({10, 10, 30, 30}, 0xFF00FF00, 0.25f), D3D_OK);

    const Rect batch{56, 4, 76, 24};
    ASSERT_EQ(c.batch(device, sprite, white, batch), D3D_OK);

    ASSERT_EQ(screenQuad({20, 10, 40, 30}, 0x80FF0000, 0.5f), D3D_OK); // half behind the green
    device->SetTexture(0, red_green);
    ASSERT_EQ(screenTexQuad({10, 46, 50, 56}, 0, 0, 2, 1), D3D_OK);
    device->SetTexture(0, nullptr);
    white->Release();
    red_green->Release();

    const auto pixels = presented();
    int lit = 0;
    for (int y = batch.top; y < batch.bottom; ++y)
        for (int x = batch.left; x < batch.right; ++x)
            lit += rgbNear(at(pixels, x, y), 0xFFFFFF, 64) ? 1 : 0;
    EXPECT_GT(lit, 0) << "the batch drew nothing";
    EXPECT_TRUE(rgbNear(at(pixels, 25, 20), 0x00FF00, 0)) << "depth test";
    EXPECT_TRUE(rgbNear(at(pixels, 35, 20), 0xFF0000, 0)) << "blending";
    // Point filtered and wrapped: the texels as they are, twice across.
    for (int y : {39, 51}) {
        EXPECT_TRUE(rgbNear(at(pixels, 24, y), 0x00FF00, 0)) << "row " << y;
        EXPECT_TRUE(rgbNear(at(pixels, 37, y), 0xFF0000, 0)) << "row " << y;
    }
}

ID3DXFont* textObject(IDirect3DDevice8* device) {
    const FontDescription description = {18,
                                         9,
                                         0,
                                         0,
                                         FW_NORMAL,
                                         false,
                                         false,
                                         false,
                                         ANSI_CHARSET,
                                         OUT_DEFAULT_PRECIS,
                                         CLIP_DEFAULT_PRECIS,
                                         ANTIALIASED_QUALITY,
                                         FF_MODERN | DEFAULT_PITCH,
                                         "monospace"};
    FontHandle font = platform::createFont(description);
    ID3DXFont* text = nullptr;
    if (font != nullptr && D3DXCreateFont(device, font, &text) != D3D_OK)
        text = nullptr;
    if (font != nullptr)
        platform::deleteFont(font);
    return text;
}

HRESULT textAt(IDirect3DDevice8* device, const Rect& r, bool bracketed) {
    ID3DXFont* text = textObject(device);
    if (text == nullptr)
        return E_FAIL;
    RECT box{r.left, r.top, r.right, r.bottom};
    if (bracketed)
        text->Begin();
    const int32_t height = text->DrawTextA("##", -1, &box, DT_LEFT | DT_TOP | DT_NOPREFIX, 0xFFFFFFFF);
    if (bracketed)
        text->End();
    text->Release();
    return height > 0 ? D3D_OK : E_FAIL;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlBatch,
    ::testing::Values(
        BatchCase{"sprite_between_begin_and_end",
                  [](IDirect3DDevice8*, ID3DXSprite* s, IDirect3DTexture8* white, const Rect& r) {
                      s->Begin();
                      const HRESULT drawn = spriteAt(s, white, r);
                      s->End();
                      return drawn;
                  }},
        BatchCase{"sprite_alone", [](IDirect3DDevice8*, ID3DXSprite* s, IDirect3DTexture8* white,
                                     const Rect& r) { return spriteAt(s, white, r); }},
        BatchCase{"text_between_begin_and_end", [](IDirect3DDevice8* d, ID3DXSprite*, IDirect3DTexture8*,
                                                   const Rect& r) { return textAt(d, r, true); }},
        BatchCase{"text_alone", [](IDirect3DDevice8* d, ID3DXSprite*, IDirect3DTexture8*,
                                   const Rect& r) { return textAt(d, r, false); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace gl_test
