// The OpenGL device itself, on SDL's offscreen driver (Mesa's software GL): what
// is drawn is read back through GetFrontBuffer and checked pixel by pixel.
// Skipped only when no GL device can be made on this machine.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/direct3d.h"
#include "platform/font.h"
#include "platform/gl/gl_device.h"
#include "platform/sdl/sdl_window.h"
#include "platform/system.h"
#include "platform/window.h"
#include "tests/unit/windowed_device.h"

namespace {

constexpr uint32_t W = 80, H = 60;
constexpr D3DCOLOR clear_blue = 0x00000040;

intptr_t testWindowProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return platform::defWindowProc(window, message, wparam, lparam);
}

struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
constexpr uint32_t screen_fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

struct ScreenTexVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
constexpr uint32_t screen_tex_fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct ColourVertex {
    float x, y, z;
    D3DCOLOR colour;
};
constexpr uint32_t colour_fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

struct LitVertex {
    float x, y, z, nx, ny, nz, u, v;
};
constexpr uint32_t lit_fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

struct SpecularVertex {
    float x, y, z;
    D3DCOLOR diffuse, specular;
};
constexpr uint32_t specular_fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;

D3DMATRIX identity() {
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1;
    return m;
}

D3DMATRIX translation(float x, float y, float z) {
    D3DMATRIX m = identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Left-handed perspective with a vertical field of view, row vectors.
D3DMATRIX perspective(float fov, float aspect, float zn, float zf) {
    const float h = 1 / std::tan(fov / 2), w = h / aspect;
    D3DMATRIX m{};
    m.m[0][0] = w;
    m.m[1][1] = h;
    m.m[2][2] = zf / (zf - zn);
    m.m[2][3] = 1;
    m.m[3][2] = -zn * zf / (zf - zn);
    return m;
}

int channel(uint32_t c, int shift) {
    return static_cast<int>((c >> shift) & 0xFF);
}

// Red, green and blue each within `tolerance`; alpha is not compared.
::testing::AssertionResult rgbNear(uint32_t actual, uint32_t expected, int tolerance) {
    for (int shift : {16, 8, 0})
        if (std::abs(channel(actual, shift) - channel(expected, shift)) > tolerance) {
            char text[96];
            std::snprintf(text, sizeof text, "0x%08X is not 0x%08X (within %d)", actual, expected, tolerance);
            return ::testing::AssertionFailure() << text;
        }
    return ::testing::AssertionSuccess();
}

// Every table row prints as its name.
template <class Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

struct Rect {
    int left, top, right, bottom;
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

class GlDevice : public ::testing::Test {
protected:
    void SetUp() override {
        // No window system: SDL's offscreen driver on EGL.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        unsetenv("DISPLAY");
        platform::initialise();
        ASSERT_TRUE(platform::registerWindowClass("orven-gl-test", testWindowProc));
        window = platform::createWindow("orven-gl-test", "gl device test", 0, 0, window_width, window_height);
        if (window == nullptr)
            GTEST_SKIP() << "no window can be made here";
        direct3d = Direct3DCreate8(D3D_SDK_VERSION);
        if (direct3d == nullptr)
            GTEST_SKIP() << "no rendering system here";
        D3DPRESENT_PARAMETERS p = windowedDevice(window, W, H, D3DFMT_X8R8G8B8);
        p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                   D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device) < 0 ||
            device == nullptr)
            GTEST_SKIP() << "no GL device can be made here";
        ASSERT_EQ(D3DXCreateSprite(device, &sprite), D3D_OK);
        clear(clear_blue);
        device->SetRenderState(D3DRS_LIGHTING, 0);
    }

    void TearDown() override {
        if (sprite != nullptr) {
            EXPECT_EQ(sprite->Release(), 0u);
        }
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0u);
        }
        if (direct3d != nullptr)
            direct3d->Release();
        sdl::destroyWindows();
        platform::unregisterWindowClass("orven-gl-test");
        platform::uninitialise();
    }

    void clear(D3DCOLOR colour) {
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1, 0), D3D_OK);
    }

    void setViewport(uint32_t x, uint32_t y, uint32_t w, uint32_t h, float min_z = 0, float max_z = 1) {
        const D3DVIEWPORT8 v{x, y, w, h, min_z, max_z};
        ASSERT_EQ(device->SetViewport(&v), D3D_OK);
    }

    // Presents and reads the front buffer back, top row first.
    std::vector<uint32_t> presented() {
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        return frontBuffer();
    }

    std::vector<uint32_t> frontBuffer() {
        std::vector<uint32_t> pixels = frontBufferPixels(device, W, H);
        EXPECT_EQ(pixels.size(), size_t{W} * H) << "the front buffer could not be read";
        return pixels;
    }

    static uint32_t at(const std::vector<uint32_t>& pixels, int x, int y) {
        return pixels.at(static_cast<size_t>(y) * W + static_cast<size_t>(x));
    }

    // Counts the pixels that do not show `inside` within `region` and `outside`
    // elsewhere.
    static int mismatches(const std::vector<uint32_t>& pixels, const Rect& region, uint32_t inside,
                          uint32_t outside, int tolerance = 0) {
        int wrong = 0;
        for (int y = 0; y < static_cast<int>(H); ++y)
            for (int x = 0; x < static_cast<int>(W); ++x)
                if (!rgbNear(at(pixels, x, y), region.contains(x, y) ? inside : outside, tolerance))
                    ++wrong;
        return wrong;
    }

    // A pre-transformed rectangle covering pixels [left, right) x [top, bottom).
    HRESULT screenQuad(const Rect& r, D3DCOLOR colour, float z = 0) {
        const float l = r.left - 0.5f, t = r.top - 0.5f, rr = r.right - 0.5f, b = r.bottom - 0.5f;
        const ScreenVertex v[4] = {
            {l, t, z, 1, colour}, {rr, t, z, 1, colour}, {rr, b, z, 1, colour}, {l, b, z, 1, colour}};
        device->SetVertexShader(screen_fvf);
        return device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(ScreenVertex));
    }

    // A textured pre-transformed rectangle, texture coordinates (u0, v0) to (u1, v1).
    HRESULT screenTexQuad(const Rect& r, float u0, float v0, float u1, float v1,
                          D3DCOLOR colour = 0xFFFFFFFF) {
        const float l = r.left - 0.5f, t = r.top - 0.5f, rr = r.right - 0.5f, b = r.bottom - 0.5f;
        const ScreenTexVertex v[4] = {{l, t, 0, 1, colour, u0, v0},
                                      {rr, t, 0, 1, colour, u1, v0},
                                      {rr, b, 0, 1, colour, u1, v1},
                                      {l, b, 0, 1, colour, u0, v1}};
        device->SetVertexShader(screen_tex_fvf);
        return device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(ScreenTexVertex));
    }

    // A quad through the transforms: x and y in [-s, s] at depth z, clockwise
    // as seen from the front.
    HRESULT worldQuad(float s, float z, D3DCOLOR colour) {
        const ColourVertex v[4] = {
            {-s, s, z, colour}, {s, s, z, colour}, {s, -s, z, colour}, {-s, -s, z, colour}};
        device->SetVertexShader(colour_fvf);
        return device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(ColourVertex));
    }

    // A texture of w x h texels given top row first.
    IDirect3DTexture8* texture(uint32_t w, uint32_t h, const std::vector<uint32_t>& texels,
                               uint32_t levels = 1) {
        IDirect3DTexture8* t = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
        if (t == nullptr)
            return nullptr;
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                        &texels[static_cast<size_t>(y) * w], w * 4);
        EXPECT_EQ(t->UnlockRect(0), D3D_OK);
        return t;
    }

    int window_width = 160, window_height = 100; // what SetUp makes the window
    WindowHandle window = nullptr;
    IDirect3D8* direct3d = nullptr;
    IDirect3DDevice8* device = nullptr;
    ID3DXSprite* sprite = nullptr;
};

TEST_F(GlDevice, ClearThenPresentShowsTheClearColourEverywhere) {
    const auto pixels = presented();
    ASSERT_EQ(pixels.size(), W * H);
    for (uint32_t p : pixels)
        ASSERT_EQ(p, clear_blue);
}

TEST_F(GlDevice, FrontBufferKeepsThePresentedFrameUntilTheNext) {
    clear(0xFFFF0000);
    ASSERT_EQ(at(presented(), 5, 5), 0xFFFF0000u);
    clear(0xFF00FF00); // drawn, not presented
    EXPECT_EQ(at(frontBuffer(), 5, 5), 0xFFFF0000u);
    EXPECT_EQ(at(presented(), 5, 5), 0xFF00FF00u);
}

// The second buffer is made only after the first frame is shown; until then,
// and as the first back buffer after that flip, it is black as a new buffer
// is, and it draws with the same depth buffer.
TEST_F(GlDevice, TheSecondBufferIsBlackUntilDrawnAndTestsDepth) {
    for (uint32_t p : frontBuffer())
        ASSERT_EQ(p & 0x00FFFFFFu, 0u) << "nothing was presented yet";
    ASSERT_EQ(at(presented(), 5, 5), clear_blue);
    for (uint32_t p : presented())
        ASSERT_EQ(p & 0x00FFFFFFu, 0u) << "the old front buffer is the back buffer";

    clear(clear_blue);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE), D3D_OK);
    ASSERT_EQ(screenQuad({2, 2, 30, 30}, 0xFFFF0000, 0.5f), D3D_OK);
    ASSERT_EQ(screenQuad({2, 2, 30, 30}, 0xFF00FF00, 0.8f), D3D_OK); // behind: hidden
    const auto pixels = presented();
    EXPECT_EQ(mismatches(pixels, {2, 2, 30, 30}, 0xFFFF0000, clear_blue), 0);
}

TEST_F(GlDevice, DisplayModeIsTheDesktopsWithAThirtyTwoBitFormat) {
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
    EXPECT_GT(mode.Width, 0u);
    EXPECT_GT(mode.Height, 0u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_LT(direct3d->GetAdapterDisplayMode(1, &mode), 0);
}

TEST_F(GlDevice, DeviceWithoutAWindowFails) {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = W;
    p.BackBufferHeight = H;
    p.Windowed = 1;
    IDirect3DDevice8* other = nullptr;
    EXPECT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &other),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(other, nullptr);
    // A size no back buffer takes is said as such, window or none.
    p.BackBufferWidth = 20000;
    EXPECT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &other),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION + 1), nullptr);
}

struct ClearCase {
    const char* name;
    D3DVIEWPORT8 viewport;
    std::vector<RECT> rects;
    Rect cleared;
};

class GlClear : public GlDevice, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(GlClear, ClearsOnlyTheViewportAndTheRectangles) {
    const ClearCase& c = GetParam();
    clear(0xFFFF0000);
    ASSERT_EQ(device->SetViewport(&c.viewport), D3D_OK);
    ASSERT_EQ(device->Clear(static_cast<uint32_t>(c.rects.size()), c.rects.empty() ? nullptr : c.rects.data(),
                            D3DCLEAR_TARGET, 0xFF00FF00, 1, 0),
              D3D_OK);
    EXPECT_EQ(mismatches(presented(), c.cleared, 0xFF00FF00, 0xFFFF0000), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlClear,
    ::testing::Values(
        ClearCase{"viewport", {10, 5, 30, 20, 0, 1}, {}, {10, 5, 40, 25}},
        ClearCase{"rectangle", {0, 0, W, H, 0, 1}, {{4, 4, 12, 10}}, {4, 4, 12, 10}},
        ClearCase{"rectangle_cut_by_viewport", {10, 5, 30, 20, 0, 1}, {{0, 0, 20, 10}}, {10, 5, 20, 10}},
        ClearCase{"bottom_right_corner", {60, 40, 20, 20, 0, 1}, {}, {60, 40, 80, 60}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlDevice, ViewportOutsideTheBackBufferIsRefusedAndTheOldOneStays) {
    setViewport(10, 10, 20, 20);
    const D3DVIEWPORT8 wide{70, 0, 20, 10, 0, 1};
    EXPECT_LT(device->SetViewport(&wide), 0);
    D3DVIEWPORT8 now{};
    ASSERT_EQ(device->GetViewport(&now), D3D_OK);
    EXPECT_EQ(now.X, 10u);
    EXPECT_EQ(now.Width, 20u);
}

struct QuadCase {
    const char* name;
    D3DVIEWPORT8 viewport;
    Rect quad;
    Rect seen;
};

class GlScreenQuad : public GlDevice, public ::testing::WithParamInterface<QuadCase> {};

TEST_P(GlScreenQuad, PreTransformedVerticesLandOnTheirPixelsClippedToTheViewport) {
    const QuadCase& c = GetParam();
    ASSERT_EQ(device->SetViewport(&c.viewport), D3D_OK);
    ASSERT_EQ(screenQuad(c.quad, 0xFFFFFF00), D3D_OK);
    EXPECT_EQ(mismatches(presented(), c.seen, 0xFFFFFF00, clear_blue), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlScreenQuad,
    ::testing::Values(QuadCase{"whole_viewport", {0, 0, W, H, 0, 1}, {10, 20, 30, 40}, {10, 20, 30, 40}},
                      QuadCase{"offset_viewport", {8, 4, 50, 40, 0, 1}, {10, 20, 30, 40}, {10, 20, 30, 40}},
                      QuadCase{"clipped", {20, 25, 30, 30, 0, 1}, {10, 20, 30, 40}, {20, 25, 30, 40}},
                      QuadCase{"one_pixel", {0, 0, W, H, 0, 1}, {79, 59, 80, 60}, {79, 59, 80, 60}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlDevice, PreTransformedTriangleCoversItsPixels) {
    // Right angle at pixel (10, 10), legs 20 pixels long.
    const ScreenVertex v[3] = {
        {9.5f, 9.5f, 0, 1, 0xFFFFFFFF}, {29.5f, 9.5f, 0, 1, 0xFFFFFFFF}, {9.5f, 29.5f, 0, 1, 0xFFFFFFFF}};
    device->SetVertexShader(screen_fvf);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex)), D3D_OK);
    const auto pixels = presented();
    for (auto [x, y] : {std::pair{10, 10}, {28, 10}, {10, 28}, {18, 18}})
        EXPECT_EQ(at(pixels, x, y), 0xFFFFFFFFu) << x << "," << y;
    for (auto [x, y] : {std::pair{9, 10}, {10, 9}, {30, 10}, {10, 30}, {21, 21}})
        EXPECT_EQ(at(pixels, x, y), clear_blue) << x << "," << y;
}

struct CullCase {
    const char* name;
    uint32_t cull;
    bool clockwise;
    bool pretransformed;
    bool drawn;
};

class GlCull : public GlDevice, public ::testing::WithParamInterface<CullCase> {};

TEST_P(GlCull, CullModeAgainstTheWindingOnScreen) {
    const CullCase& c = GetParam();
    device->SetRenderState(D3DRS_CULLMODE, c.cull);
    const D3DCOLOR colour = 0xFFFFFFFF;
    if (c.pretransformed) {
        // Bottom left, top, bottom right: clockwise on screen.
        ScreenVertex v[3] = {{20, 40, 0.5f, 1, colour}, {40, 10, 0.5f, 1, colour}, {60, 40, 0.5f, 1, colour}};
        if (!c.clockwise)
            std::swap(v[1], v[2]);
        device->SetVertexShader(screen_fvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex)), D3D_OK);
    } else {
        ColourVertex v[3] = {
            {-0.5f, -0.5f, 0.5f, colour}, {0, 0.5f, 0.5f, colour}, {0.5f, -0.5f, 0.5f, colour}};
        if (!c.clockwise)
            std::swap(v[1], v[2]);
        device->SetVertexShader(colour_fvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ColourVertex)), D3D_OK);
    }
    EXPECT_EQ(at(presented(), 40, 33), c.drawn ? colour : clear_blue);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlCull,
                         ::testing::Values(CullCase{"none_cw", D3DCULL_NONE, true, false, true},
                                           CullCase{"none_ccw", D3DCULL_NONE, false, false, true},
                                           CullCase{"cw_cw", D3DCULL_CW, true, false, false},
                                           CullCase{"cw_ccw", D3DCULL_CW, false, false, true},
                                           CullCase{"ccw_cw", D3DCULL_CCW, true, false, true},
                                           CullCase{"ccw_ccw", D3DCULL_CCW, false, false, false},
                                           CullCase{"screen_none_ccw", D3DCULL_NONE, false, true, true},
                                           CullCase{"screen_cw_cw", D3DCULL_CW, true, true, false},
                                           CullCase{"screen_cw_ccw", D3DCULL_CW, false, true, true},
                                           CullCase{"screen_ccw_cw", D3DCULL_CCW, true, true, true},
                                           CullCase{"screen_ccw_ccw", D3DCULL_CCW, false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DepthCase {
    const char* name;
    float second_min_z, second_max_z; // the second quad's viewport depth range
    float second_z;
    uint32_t zenable, first_zwrite, second_zfunc;
    bool second_seen;
};

class GlDepth : public GlDevice, public ::testing::WithParamInterface<DepthCase> {};

// A green quad at depth 0.5, then a red one: which is seen.
TEST_P(GlDepth, DepthTestAndTheViewportsDepthRange) {
    const DepthCase& c = GetParam();
    device->SetRenderState(D3DRS_ZENABLE, c.zenable);
    device->SetRenderState(D3DRS_ZWRITEENABLE, c.first_zwrite);
    ASSERT_EQ(worldQuad(0.5f, 0.5f, 0xFF00FF00), D3D_OK);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_ZFUNC, c.second_zfunc);
    setViewport(0, 0, W, H, c.second_min_z, c.second_max_z);
    ASSERT_EQ(worldQuad(0.5f, c.second_z, 0xFFFF0000), D3D_OK);
    EXPECT_EQ(at(presented(), 40, 30), c.second_seen ? 0xFFFF0000u : 0xFF00FF00u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlDepth,
    ::testing::Values(
        DepthCase{"farther_is_hidden", 0, 1, 0.9f, D3DZB_TRUE, 1, D3DCMP_LESSEQUAL, false},
        DepthCase{"nearer_is_seen", 0, 1, 0.1f, D3DZB_TRUE, 1, D3DCMP_LESSEQUAL, true},
        DepthCase{"hud_range_puts_it_in_front", 0, 0, 0.9f, D3DZB_TRUE, 1, D3DCMP_LESSEQUAL, true},
        DepthCase{"far_range_puts_it_behind", 0.8f, 1, 0.1f, D3DZB_TRUE, 1, D3DCMP_LESSEQUAL, false},
        DepthCase{"no_depth_test", 0, 1, 0.9f, D3DZB_FALSE, 1, D3DCMP_LESSEQUAL, true},
        DepthCase{"first_wrote_no_depth", 0, 1, 0.9f, D3DZB_TRUE, 0, D3DCMP_LESSEQUAL, true},
        DepthCase{"greater_passes_farther", 0, 1, 0.9f, D3DZB_TRUE, 1, D3DCMP_GREATER, true},
        DepthCase{"greater_fails_nearer", 0, 1, 0.1f, D3DZB_TRUE, 1, D3DCMP_GREATER, false},
        DepthCase{"never", 0, 1, 0.1f, D3DZB_TRUE, 1, D3DCMP_NEVER, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct BlendCase {
    const char* name;
    uint32_t enable, src, dest;
    uint32_t expected;
};

class GlBlend : public GlDevice, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(GlBlend, BlendsAHalfTransparentRedOverTheClearBlue) {
    const BlendCase& c = GetParam();
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, c.enable);
    device->SetRenderState(D3DRS_SRCBLEND, c.src);
    device->SetRenderState(D3DRS_DESTBLEND, c.dest);
    ASSERT_EQ(screenQuad({10, 10, 30, 30}, 0x80FF0000), D3D_OK);
    EXPECT_TRUE(rgbNear(at(presented(), 20, 20), c.expected, 2));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlBlend,
    ::testing::Values(BlendCase{"off", 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0xFF0000},
                      BlendCase{"srcalpha_invsrcalpha", 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x800020},
                      BlendCase{"one_one", 1, D3DBLEND_ONE, D3DBLEND_ONE, 0xFF0040},
                      BlendCase{"zero_srccolor", 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 0x000000},
                      BlendCase{"invdestcolor_zero", 1, D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, 0xFF0000}),
    [](const auto& info) { return std::string(info.param.name); });

struct LightCase {
    const char* name;
    bool light_on;
    D3DLIGHTTYPE type;
    D3DVECTOR direction;
    uint32_t ambient;
    uint32_t normalize;
    float normal_length;
    uint32_t expected;
};

class GlLighting : public GlDevice, public ::testing::WithParamInterface<LightCase> {};

// A textured quad five units in front of the camera, facing it, through
// world, view and projection, lit by one light.
TEST_P(GlLighting, LitTexturedQuadThroughTheTransforms) {
    const LightCase& c = GetParam();
    IDirect3DTexture8* t = texture(2, 2, std::vector<uint32_t>(4, 0xFFC86432));
    ASSERT_NE(t, nullptr);
    const D3DMATRIX world = translation(0, 0, 5), view = identity();
    const D3DMATRIX projection = perspective(1.5707964f, static_cast<float>(W) / H, 1, 100);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetRenderState(D3DRS_LIGHTING, 1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_AMBIENT, c.ambient);
    device->SetRenderState(D3DRS_NORMALIZENORMALS, c.normalize);
    D3DMATERIAL8 material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    ASSERT_EQ(device->SetMaterial(&material), D3D_OK);
    D3DLIGHT8 light{};
    light.Type = c.type;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = c.direction;
    light.Position = {0, 0, 0};
    light.Attenuation0 = 1;
    light.Range = 100;
    ASSERT_EQ(device->SetLight(3, &light), D3D_OK);
    ASSERT_EQ(device->LightEnable(3, c.light_on ? 1 : 0), D3D_OK);
    device->SetTexture(0, t);
    const float n = -c.normal_length;
    const LitVertex v[4] = {{-1, 1, 0, 0, 0, n, 0, 0},
                            {1, 1, 0, 0, 0, n, 1, 0},
                            {1, -1, 0, 0, 0, n, 1, 1},
                            {-1, -1, 0, 0, 0, n, 0, 1}};
    device->SetVertexShader(lit_fvf);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(LitVertex)), D3D_OK);
    device->SetTexture(0, nullptr);
    t->Release();
    const auto pixels = presented();
    EXPECT_TRUE(rgbNear(at(pixels, 40, 30), c.expected, 3));
    EXPECT_EQ(at(pixels, 40, 20), clear_blue); // the quad spans 12 pixels around the centre
}

constexpr float sin60 = 0.8660254f;
INSTANTIATE_TEST_SUITE_P(
    Cases, GlLighting,
    ::testing::Values(
        LightCase{"directional_head_on", true, D3DLIGHT_DIRECTIONAL, {0, 0, 1}, 0, 0, 1, 0xC86432},
        LightCase{
            "directional_at_60_degrees", true, D3DLIGHT_DIRECTIONAL, {0, -sin60, 0.5f}, 0, 0, 1, 0x643219},
        LightCase{"ambient_only", false, D3DLIGHT_DIRECTIONAL, {0, 0, 1}, 0xFF404040, 0, 1, 0x32190C},
        // Lit at the corners, 5 / sqrt(27) of full strength.
        LightCase{"point_at_the_eye", true, D3DLIGHT_POINT, {0, 0, 1}, 0, 0, 1, 0xC06030},
        LightCase{
            "long_normals_unnormalised", true, D3DLIGHT_DIRECTIONAL, {0, -sin60, 0.5f}, 0, 0, 2, 0xC86432},
        LightCase{
            "long_normals_normalised", true, D3DLIGHT_DIRECTIONAL, {0, -sin60, 0.5f}, 0, 1, 2, 0x643219}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlDevice, LightsAndMaterialsReadBackAsSet) {
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_SPOT;
    light.Phi = 1;
    ASSERT_EQ(device->SetLight(7, &light), D3D_OK);
    D3DLIGHT8 back{};
    ASSERT_EQ(device->GetLight(7, &back), D3D_OK);
    EXPECT_EQ(back.Type, D3DLIGHT_SPOT);
    EXPECT_EQ(back.Phi, 1);
    int32_t on = 1;
    ASSERT_EQ(device->GetLightEnable(7, &on), D3D_OK);
    EXPECT_EQ(on, 0);
    EXPECT_LT(device->GetLight(8, &back), 0);
    // Enabling a light never set makes the default light.
    ASSERT_EQ(device->LightEnable(8, 1), D3D_OK);
    ASSERT_EQ(device->GetLight(8, &back), D3D_OK);
    EXPECT_EQ(back.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(back.Direction.z, 1);
}

class GlStates;

// One state changed from its default, one probe of what is drawn.
struct StateCase {
    const char* name;
    std::function<void(GlStates*, IDirect3DDevice8*)> draw;
    int x, y;
    uint32_t expected;
    int tolerance;
};

class GlStates : public GlDevice, public ::testing::WithParamInterface<StateCase> {
public:
    using GlDevice::device;
    using GlDevice::screenQuad;
    using GlDevice::screenTexQuad;
    using GlDevice::texture;
    using GlDevice::worldQuad;
};

TEST_P(GlStates, StateHasItsEffect) {
    const StateCase& c = GetParam();
    c.draw(this, device);
    EXPECT_TRUE(rgbNear(at(presented(), c.x, c.y), c.expected, c.tolerance));
}

// Draws a 40 x 40 quad at (10, 10) with a two-texel texture, red then green.
void twoTexelQuad(GlStates* f, IDirect3DDevice8* d, float u1, uint32_t address, uint32_t filter,
                  uint32_t colour = 0xFFFFFFFF) {
    IDirect3DTexture8* t = f->texture(2, 1, {0xFFFF0000, 0xFF00FF00});
    d->SetTextureStageState(0, D3DTSS_ADDRESSU, address);
    d->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0xFF0000FF);
    d->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
    d->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
    d->SetTexture(0, t);
    f->screenTexQuad({10, 10, 50, 50}, 0, 0, u1, 1, colour);
    d->SetTexture(0, nullptr);
    t->Release();
}

void texturedWith(GlStates* f, IDirect3DDevice8* d, uint32_t texel, uint32_t diffuse,
                  const std::function<void(IDirect3DDevice8*)>& stage) {
    IDirect3DTexture8* t = f->texture(1, 1, {texel});
    stage(d);
    d->SetTexture(0, t);
    f->screenTexQuad({10, 10, 50, 50}, 0, 0, 1, 1, diffuse);
    d->SetTexture(0, nullptr);
    t->Release();
}

void perspectiveAt(IDirect3DDevice8* d, float z) {
    const D3DMATRIX world = translation(0, 0, z), view = identity();
    const D3DMATRIX projection = perspective(1.5707964f, static_cast<float>(W) / H, 1, 100);
    d->SetTransform(D3DTS_WORLD, &world);
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_PROJECTION, &projection);
}

void specularQuad(IDirect3DDevice8* d, uint32_t enable) {
    d->SetRenderState(D3DRS_SPECULARENABLE, enable);
    const SpecularVertex v[4] = {{-1, 1, 0.5f, 0xFF400000, 0xFF004040},
                                 {1, 1, 0.5f, 0xFF400000, 0xFF004040},
                                 {1, -1, 0.5f, 0xFF400000, 0xFF004040},
                                 {-1, -1, 0.5f, 0xFF400000, 0xFF004040}};
    d->SetVertexShader(specular_fvf);
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(SpecularVertex));
}

// 16 x 16 red texels, and a second level of 8 x 8 green ones.
template <class Fixture>
IDirect3DTexture8* redOverGreenLevels(Fixture* f) {
    IDirect3DTexture8* t = f->texture(16, 16, std::vector<uint32_t>(256, 0xFFFF0000), 2);
    D3DLOCKED_RECT locked{};
    t->LockRect(1, &locked, nullptr, 0);
    for (int i = 0; i < 64; ++i)
        static_cast<uint32_t*>(locked.pBits)[i] = 0xFF00FF00;
    t->UnlockRect(1);
    return t;
}

void mipmappedQuad(GlStates* f, IDirect3DDevice8* d, uint32_t mip) {
    IDirect3DTexture8* t = redOverGreenLevels(f);
    d->SetTextureStageState(0, D3DTSS_MIPFILTER, mip);
    d->SetTexture(0, t);
    f->screenTexQuad({10, 10, 14, 14}, 0, 0, 1, 1);
    d->SetTexture(0, nullptr);
    t->Release();
}

std::vector<StateCase> stateCases() {
    return {
        {"alphatest_rejects",
         [](GlStates* f, IDirect3DDevice8* d) {
             d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
             d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
             d->SetRenderState(D3DRS_ALPHAREF, 0x80);
             f->screenQuad({10, 10, 30, 30}, 0x40FFFFFF);
         },
         20, 20, clear_blue, 0},
        {"alphatest_passes",
         [](GlStates* f, IDirect3DDevice8* d) {
             d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
             d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
             d->SetRenderState(D3DRS_ALPHAREF, 0x30);
             f->screenQuad({10, 10, 30, 30}, 0x40FFFFFF);
         },
         20, 20, 0xFFFFFF, 0},
        {"wireframe_leaves_the_middle",
         [](GlStates* f, IDirect3DDevice8* d) {
             d->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
             f->screenQuad({10, 10, 50, 50}, 0xFFFFFFFF);
         },
         25, 40, clear_blue, 0},
        {"solid_fills_the_middle",
         [](GlStates* f, IDirect3DDevice8*) {
             f->screenQuad({10, 10, 50, 50}, 0xFFFFFFFF);
         },
         25, 40, 0xFFFFFF, 0},
        {"flat_shading_takes_the_first_vertex",
         [](GlStates*, IDirect3DDevice8* d) {
             d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
             const ScreenVertex v[3] = {
                 {10, 10, 0, 1, 0xFFFF0000}, {50, 10, 0, 1, 0xFF00FF00}, {10, 50, 0, 1, 0xFF0000FF}};
             d->SetVertexShader(screen_fvf);
             d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex));
         },
         30, 15, 0xFF0000, 0},
        {"gouraud_shading_mixes",
         [](GlStates*, IDirect3DDevice8* d) {
             const ScreenVertex v[3] = {
                 {10, 10, 0, 1, 0xFFFF0000}, {50, 10, 0, 1, 0xFF00FF00}, {10, 50, 0, 1, 0xFF0000FF}};
             d->SetVertexShader(screen_fvf);
             d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex));
         },
         30, 12, 0x73800D, 8},
        {"linear_fog_halfway",
         [](GlStates* f, IDirect3DDevice8* d) {
             perspectiveAt(d, 5);
             d->SetRenderState(D3DRS_FOGENABLE, 1);
             d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
             const float start = 0, end = 10;
             uint32_t bits;
             std::memcpy(&bits, &start, 4);
             d->SetRenderState(D3DRS_FOGSTART, bits);
             std::memcpy(&bits, &end, 4);
             d->SetRenderState(D3DRS_FOGEND, bits);
             d->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
             f->worldQuad(1, 0, 0xFF0000FF);
         },
         40, 30, 0x800080, 4},
        {"fog_off",
         [](GlStates* f, IDirect3DDevice8* d) {
             perspectiveAt(d, 5);
             d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
             d->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
             f->worldQuad(1, 0, 0xFF0000FF);
         },
         40, 30, 0x0000FF, 0},
        {"lighting_without_lights_is_ambient",
         [](GlStates* f, IDirect3DDevice8* d) {
             d->SetRenderState(D3DRS_LIGHTING, 1);
             d->SetRenderState(D3DRS_AMBIENT, 0xFF808080);
             f->worldQuad(0.5f, 0.5f, 0xFF00FF00);
         },
         40, 30, 0x808080, 2},
        {"specular_added_when_enabled", [](GlStates*, IDirect3DDevice8* d) { specularQuad(d, 1); }, 40, 30,
         0x404040, 1},
        {"specular_ignored_when_disabled", [](GlStates*, IDirect3DDevice8* d) { specularQuad(d, 0); }, 40, 30,
         0x400000, 1},
        {"wrap_repeats",
         [](GlStates* f, IDirect3DDevice8* d) { twoTexelQuad(f, d, 2, D3DTADDRESS_WRAP, D3DTEXF_POINT); }, 37,
         30, 0xFF0000, 0},
        {"clamp_holds_the_edge",
         [](GlStates* f, IDirect3DDevice8* d) { twoTexelQuad(f, d, 2, D3DTADDRESS_CLAMP, D3DTEXF_POINT); },
         37, 30, 0x00FF00, 0},
        {"mirror_reflects",
         [](GlStates* f, IDirect3DDevice8* d) { twoTexelQuad(f, d, 2, D3DTADDRESS_MIRROR, D3DTEXF_POINT); },
         37, 30, 0x00FF00, 0},
        {"border_colour_outside",
         [](GlStates* f, IDirect3DDevice8* d) { twoTexelQuad(f, d, 2, D3DTADDRESS_BORDER, D3DTEXF_POINT); },
         37, 30, 0x0000FF, 0},
        {"point_filter_keeps_texels",
         [](GlStates* f, IDirect3DDevice8* d) { twoTexelQuad(f, d, 1, D3DTADDRESS_CLAMP, D3DTEXF_POINT); },
         24, 30, 0xFF0000, 0},
        {"linear_filter_mixes",
         [](GlStates* f, IDirect3DDevice8* d) { twoTexelQuad(f, d, 1, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR); },
         24, 30, 0xC04000, 12},
        {"no_mipmaps_without_a_mip_filter",
         [](GlStates* f, IDirect3DDevice8* d) { mipmappedQuad(f, d, D3DTEXF_NONE); }, 11, 11, 0xFF0000, 0},
        {"mip_filter_picks_the_smaller_level",
         [](GlStates* f, IDirect3DDevice8* d) { mipmappedQuad(f, d, D3DTEXF_POINT); }, 11, 11, 0x00FF00, 0},
        {"modulate_by_default",
         [](GlStates* f, IDirect3DDevice8* d) {
             texturedWith(f, d, 0xFF8080FF, 0xFFFF8000, [](IDirect3DDevice8*) {});
         },
         30, 30, 0x804000, 2},
        {"selectarg1_texture",
         [](GlStates* f, IDirect3DDevice8* d) {
             texturedWith(f, d, 0xFF8080FF, 0xFFFF8000, [](IDirect3DDevice8* dd) {
                 dd->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
             });
         },
         30, 30, 0x8080FF, 1},
        {"selectarg2_diffuse",
         [](GlStates* f, IDirect3DDevice8* d) {
             texturedWith(f, d, 0xFF8080FF, 0xFFFF8000, [](IDirect3DDevice8* dd) {
                 dd->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
                 dd->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
             });
         },
         30, 30, 0xFF8000, 1},
        {"texture_factor_complemented",
         [](GlStates* f, IDirect3DDevice8* d) {
             texturedWith(f, d, 0xFF8080FF, 0xFFFF8000, [](IDirect3DDevice8* dd) {
                 dd->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF40);
                 dd->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                 dd->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR | D3DTA_COMPLEMENT);
             });
         },
         30, 30, 0xFF00BF, 1},
        {"add",
         [](GlStates* f, IDirect3DDevice8* d) {
             texturedWith(f, d, 0xFF204060, 0xFF101010, [](IDirect3DDevice8* dd) {
                 dd->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
             });
         },
         30, 30, 0x305070, 1},
        {"alpha_from_the_texture_hides",
         [](GlStates* f, IDirect3DDevice8* d) {
             d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
             d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
             d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
             texturedWith(f, d, 0x00FFFFFF, 0xFFFFFFFF, [](IDirect3DDevice8*) {});
         },
         30, 30, clear_blue, 0},
        {"alpha_from_the_diffuse_shows",
         [](GlStates* f, IDirect3DDevice8* d) {
             d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
             d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
             d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
             texturedWith(f, d, 0x00FFFFFF, 0xFFFFFFFF, [](IDirect3DDevice8* dd) {
                 dd->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
                 dd->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
             });
         },
         30, 30, 0xFFFFFF, 0},
        {"disabled_stage_leaves_the_diffuse",
         [](GlStates* f, IDirect3DDevice8* d) {
             texturedWith(f, d, 0xFF0000FF, 0xFFFF8000, [](IDirect3DDevice8* dd) {
                 dd->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
             });
         },
         30, 30, 0xFF8000, 1},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, GlStates, ::testing::ValuesIn(stateCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlDevice, StatesHoldUntilChangedAndReadBack) {
    uint32_t value = 0;
    ASSERT_EQ(device->GetRenderState(D3DRS_ZENABLE, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DZB_TRUE)); // the device has a depth buffer
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    clear(clear_blue);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(device->GetRenderState(D3DRS_CULLMODE, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DCULL_NONE));
    device->SetTextureStageState(2, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    ASSERT_EQ(device->GetTextureStageState(2, D3DTSS_MAGFILTER, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DTEXF_LINEAR));
    ASSERT_EQ(device->GetTextureStageState(1, D3DTSS_COLOROP, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DTOP_DISABLE));
}

struct BufferCase {
    const char* name;
    bool pretransformed;
    bool from_buffers;
    bool indexed;
};

class GlBuffers : public GlDevice, public ::testing::WithParamInterface<BufferCase> {};

// The same quad, from memory or from vertex and index buffers; the buffers hold
// four vertices of something else first, skipped by the start vertex or the
// base vertex index.
TEST_P(GlBuffers, DrawsTheQuadFromEachSource) {
    const BufferCase& c = GetParam();
    std::vector<ScreenVertex> screen = {{9.5f, 9.5f, 0, 1, 0xFFFFFF00},
                                        {29.5f, 9.5f, 0, 1, 0xFFFFFF00},
                                        {29.5f, 29.5f, 0, 1, 0xFFFFFF00},
                                        {9.5f, 29.5f, 0, 1, 0xFFFFFF00}};
    // The same pixels through identity transforms.
    std::vector<ColourVertex> world;
    for (const ScreenVertex& v : screen)
        world.push_back({v.x / 40 - 1, 1 - v.y / 30, 0.5f, v.colour});
    const uint32_t stride = c.pretransformed ? sizeof(ScreenVertex) : sizeof(ColourVertex);
    const auto* quad = c.pretransformed ? static_cast<const void*>(screen.data()) : world.data();
    const uint16_t list[6] = {0, 1, 2, 0, 2, 3};
    device->SetVertexShader(c.pretransformed ? screen_fvf : colour_fvf);
    if (!c.from_buffers) {
        if (c.indexed)
            ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, list, D3DFMT_INDEX16, quad,
                                                     stride),
                      D3D_OK);
        else
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, stride), D3D_OK);
    } else {
        IDirect3DVertexBuffer8* vb = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(8 * stride, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb),
                  D3D_OK);
        uint8_t* bytes = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &bytes, 0), D3D_OK);
        std::memset(bytes, 0x7F, 4 * stride); // far outside the picture
        std::memcpy(bytes + 4 * stride, quad, 4 * stride);
        ASSERT_EQ(vb->Unlock(), D3D_OK);
        ASSERT_EQ(device->SetStreamSource(0, vb, stride), D3D_OK);
        if (c.indexed) {
            IDirect3DIndexBuffer8* ib = nullptr;
            ASSERT_EQ(device->CreateIndexBuffer(sizeof list, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib),
                      D3D_OK);
            ASSERT_EQ(ib->Lock(0, sizeof list, &bytes, 0), D3D_OK);
            std::memcpy(bytes, list, sizeof list);
            ASSERT_EQ(ib->Unlock(), D3D_OK);
            ASSERT_EQ(device->SetIndices(ib, 4), D3D_OK);
            ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
            EXPECT_LT(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 5, 0, 2),
                      0);  // past the buffer's end
            ib->Release(); // the device still holds it
        } else {
            ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, 4, 2), D3D_OK);
            EXPECT_LT(device->DrawPrimitive(D3DPT_TRIANGLEFAN, 5, 2), 0);
        }
        vb->Release();
    }
    EXPECT_EQ(mismatches(presented(), {10, 10, 30, 30}, 0xFFFFFF00, clear_blue), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlBuffers,
                         ::testing::Values(BufferCase{"screen_memory", true, false, false},
                                           BufferCase{"screen_memory_indexed", true, false, true},
                                           BufferCase{"screen_buffers", true, true, false},
                                           BufferCase{"screen_buffers_indexed", true, true, true},
                                           BufferCase{"world_memory", false, false, false},
                                           BufferCase{"world_memory_indexed", false, false, true},
                                           BufferCase{"world_buffers", false, true, false},
                                           BufferCase{"world_buffers_indexed", false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlDevice, LockingPartOfATextureChangesThatPartOnly) {
    // 4 x 2 texels, all red; then the middle two of the lower row green.
    IDirect3DTexture8* t = texture(4, 2, std::vector<uint32_t>(8, 0xFFFF0000));
    const RECT part{1, 1, 3, 2};
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(t->LockRect(0, &locked, &part, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, 16);
    static_cast<uint32_t*>(locked.pBits)[0] = 0xFF00FF00;
    static_cast<uint32_t*>(locked.pBits)[1] = 0xFF00FF00;
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    const RECT outside{3, 0, 5, 1};
    EXPECT_LT(t->LockRect(0, &locked, &outside, 0), 0);

    device->SetTexture(0, t);
    ASSERT_EQ(screenTexQuad({0, 0, 4, 2}, 0, 0, 1, 1), D3D_OK);
    device->SetTexture(0, nullptr);
    t->Release();
    const std::vector<uint32_t> pixels = presented();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(at(pixels, x, y), y == 1 && (x == 1 || x == 2) ? 0xFF00FF00u : 0xFFFF0000u)
                << x << "," << y;
}

TEST_F(GlDevice, ANewTextureHoldsZerosInMemoryAndInGl) {
    // A texture of the same size made and dropped first leaves its texels to
    // whatever reuses the memory.
    constexpr uint32_t size = 64;
    texture(size, size, std::vector<uint32_t>(size * size, 0xFFFF0000))->Release();
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    // One texel locked and inked; the rest never touched.
    const RECT one{3, 2, 4, 3};
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(t->LockRect(0, &locked, &one, 0), D3D_OK);
    EXPECT_EQ(*static_cast<uint32_t*>(locked.pBits), 0u);
    *static_cast<uint32_t*>(locked.pBits) = 0xFF00FF00;
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    int nonzero = 0;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
            nonzero += static_cast<uint32_t*>(locked.pBits)[y * size + x] != 0;
    EXPECT_EQ(nonzero, 1);
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);

    // Texel for pixel over the corner: only the inked one shows colour.
    device->SetTexture(0, t);
    ASSERT_EQ(screenTexQuad({0, 0, 8, 8}, 0, 0, 8.0f / size, 8.0f / size), D3D_OK);
    device->SetTexture(0, nullptr);
    t->Release();
    const std::vector<uint32_t> pixels = presented();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(at(pixels, x, y) & 0x00FFFFFF, x == 3 && y == 2 ? 0x0000FF00u : 0u) << x << "," << y;
}

TEST_F(GlDevice, BuffersAndTexturesOutlivingTheDeviceFailCleanly) {
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, vb, 16), D3D_OK);
    ASSERT_EQ(device->SetTexture(0, t), D3D_OK);
    sprite->Release();
    sprite = nullptr;
    // Bound or not, the resources do not keep the device alive.
    EXPECT_EQ(device->Release(), 0u);
    device = nullptr;
    uint8_t* bytes = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &bytes, 0), D3D_OK);
    EXPECT_LT(vb->Unlock(), 0);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_LT(t->UnlockRect(0), 0);
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(t->Release(), 0u);
}

// ---- image files written here ----

void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put32be(std::string& out, uint32_t v) {
    for (int shift : {24, 16, 8, 0})
        out += static_cast<char>((v >> shift) & 0xFF);
}

// Texels 0xAARRGGBB, top row first.
std::string bmpFile(uint32_t w, uint32_t h, const std::vector<uint32_t>& texels) {
    const uint32_t row = (w * 3 + 3) & ~3u;
    std::string out = "BM";
    put32(out, 54 + row * h);
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, w);
    put32(out, h);
    put16(out, 1);
    put16(out, 24);
    for (int i = 0; i < 6; ++i)
        put32(out, 0);
    for (uint32_t y = h; y-- > 0;) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t c = texels[y * w + x];
            out += static_cast<char>(c & 0xFF);
            out += static_cast<char>((c >> 8) & 0xFF);
            out += static_cast<char>((c >> 16) & 0xFF);
        }
        out.append(row - w * 3, '\0');
    }
    return out;
}

std::string tgaFile(uint32_t w, uint32_t h, const std::vector<uint32_t>& texels) {
    std::string out(18, '\0');
    out[2] = 2; // uncompressed true colour
    out[12] = static_cast<char>(w & 0xFF);
    out[13] = static_cast<char>(w >> 8);
    out[14] = static_cast<char>(h & 0xFF);
    out[15] = static_cast<char>(h >> 8);
    out[16] = 32;
    out[17] = 0x28; // top row first, eight alpha bits
    for (uint32_t c : texels)
        put32(out, c); // BGRA in the file
    return out;
}

uint32_t crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::string pngChunk(const std::string& type, const std::string& data) {
    std::string out;
    put32be(out, static_cast<uint32_t>(data.size()));
    out += type + data;
    put32be(out, crc32(type + data));
    return out;
}

// RGBA, 8 bits, one stored (uncompressed) deflate block.
std::string pngFile(uint32_t w, uint32_t h, const std::vector<uint32_t>& texels) {
    std::string raw;
    for (uint32_t y = 0; y < h; ++y) {
        raw += '\0'; // no filter
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t c = texels[y * w + x];
            for (int shift : {16, 8, 0, 24})
                raw += static_cast<char>((c >> shift) & 0xFF);
        }
    }
    std::string z = "\x78\x01";
    z += '\x01';
    put16(z, static_cast<uint32_t>(raw.size()));
    put16(z, ~static_cast<uint32_t>(raw.size()) & 0xFFFF);
    z += raw;
    uint32_t a = 1, b = 0;
    for (unsigned char ch : raw) {
        a = (a + ch) % 65521;
        b = (b + a) % 65521;
    }
    put32be(z, (b << 16) | a);
    std::string header;
    put32be(header, w);
    put32be(header, h);
    header += std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", z) +
           pngChunk("IEND", "");
}

class ScratchDirectory {
public:
    ScratchDirectory() {
        char templ[] = "/tmp/orven-gl-XXXXXX";
        path = mkdtemp(templ) != nullptr ? templ : "";
    }
    ~ScratchDirectory() {
        for (const std::string& f : files)
            std::remove(f.c_str());
        rmdir(path.c_str());
    }
    std::string file(const std::string& name) {
        files.push_back(path + "/" + name);
        return files.back();
    }
    std::string path;
    std::vector<std::string> files;
};

struct ImageCase {
    const char* name;
    std::string (*writer)(uint32_t, uint32_t, const std::vector<uint32_t>&);
    bool keeps_alpha;
};

class GlImageFile : public GlDevice, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(GlImageFile, TextureLoadsFromTheFileAndDraws) {
    const ImageCase& c = GetParam();
    const std::vector<uint32_t> texels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF,
                                          0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
    ScratchDirectory dir;
    const std::string path = dir.file(std::string("image.") + c.name);
    std::ofstream(path, std::ios::binary) << c.writer(4, 2, texels);

    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(device, path.c_str(), &t), D3D_OK);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(t->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 2u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const uint32_t expected = c.keeps_alpha ? texels[y * 4 + x] : texels[y * 4 + x] | 0xFF000000;
            EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x], expected);
        }
    t->UnlockRect(0);

    device->SetTexture(0, t);
    ASSERT_EQ(screenTexQuad({10, 10, 14, 12}, 0, 0, 1, 1), D3D_OK);
    device->SetTexture(0, nullptr);
    t->Release();
    const auto pixels = presented();
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            if (texels[y * 4 + x] >> 24 == 0xFF) {
                EXPECT_TRUE(rgbNear(at(pixels, 10 + x, 10 + y), texels[y * 4 + x], 0)) << x << "," << y;
            }
}

INSTANTIATE_TEST_SUITE_P(Formats, GlImageFile,
                         ::testing::Values(ImageCase{"bmp", bmpFile, false}, ImageCase{"tga", tgaFile, true},
                                           ImageCase{"png", pngFile, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlDevice, TextureFromAMissingOrBrokenFileFails) {
    ScratchDirectory dir;
    const std::string broken = dir.file("broken.png");
    std::ofstream(broken, std::ios::binary) << "not an image";
    IDirect3DTexture8* t = reinterpret_cast<IDirect3DTexture8*>(this);
    EXPECT_LT(D3DXCreateTextureFromFileA(device, (dir.path + "/missing.png").c_str(), &t), 0);
    EXPECT_EQ(t, nullptr);
    EXPECT_LT(D3DXCreateTextureFromFileA(device, broken.c_str(), &t), 0);
    EXPECT_EQ(t, nullptr);
}

// ---- sprite ----

struct SpriteCase {
    const char* name;
    bool transform; // DrawTransform instead of Draw
    D3DXVECTOR2 scaling, centre, translation;
    float rotation;
    Rect covered;
};

class GlSprite : public GlDevice, public ::testing::WithParamInterface<SpriteCase> {};

TEST_P(GlSprite, DrawsTheTextureWhereTheTransformPutsIt) {
    const SpriteCase& c = GetParam();
    IDirect3DTexture8* t = texture(8, 4, std::vector<uint32_t>(32, 0xFFFFFF00));
    ASSERT_EQ(sprite->Begin(), D3D_OK);
    if (c.transform) {
        D3DMATRIX m = identity();
        m.m[0][0] = c.scaling.x;
        m.m[1][1] = c.scaling.y;
        m.m[3][0] = c.translation.x;
        m.m[3][1] = c.translation.y;
        ASSERT_EQ(sprite->DrawTransform(t, nullptr, &m, 0xFFFFFFFF), D3D_OK);
    } else {
        ASSERT_EQ(sprite->Draw(t, nullptr, &c.scaling, &c.centre, c.rotation, &c.translation, 0xFFFFFFFF),
                  D3D_OK);
    }
    ASSERT_EQ(sprite->End(), D3D_OK);
    t->Release();
    EXPECT_EQ(mismatches(presented(), c.covered, 0xFFFFFF00, clear_blue), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlSprite,
    ::testing::Values(
        SpriteCase{"translated", false, {1, 1}, {0, 0}, {20, 12}, 0, {20, 12, 28, 16}},
        SpriteCase{"scaled", false, {2, 3}, {0, 0}, {4, 4}, 0, {4, 4, 20, 16}},
        SpriteCase{
            "quarter_turn_about_the_centre", false, {1, 1}, {4, 2}, {20, 20}, 1.5707964f, {22, 18, 26, 26}},
        SpriteCase{"matrix", true, {2, 1}, {0, 0}, {30, 40}, 0, {30, 40, 46, 44}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlDevice, SpriteMapsTexelsOneToOneAndRestoresTheStates) {
    std::vector<uint32_t> texels;
    for (uint32_t i = 0; i < 12; ++i)
        texels.push_back(0xFF000000 | (i * 20) << 16 | (255 - i * 20) << 8 | (i * 7));
    IDirect3DTexture8* t = texture(4, 3, texels);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetVertexShader(colour_fvf);
    const D3DXVECTOR2 at_pixel{33, 7};
    // Outside Begin and End, Draw brackets itself.
    ASSERT_EQ(sprite->Draw(t, nullptr, nullptr, nullptr, 0, &at_pixel, 0xFFFFFFFF), D3D_OK);
    // Half the source, half transparent by colour.
    const RECT right_half{2, 0, 4, 3};
    const D3DXVECTOR2 lower{33, 20};
    ASSERT_EQ(sprite->Begin(), D3D_OK);
    EXPECT_LT(sprite->Begin(), 0);
    ASSERT_EQ(sprite->Draw(t, &right_half, nullptr, nullptr, 0, &lower, 0x80FFFFFF), D3D_OK);
    ASSERT_EQ(sprite->End(), D3D_OK);
    t->Release();

    uint32_t value = 0;
    device->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DZB_TRUE));
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DCULL_CW));
    device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DTOP_SELECTARG2));
    device->GetVertexShader(&value);
    EXPECT_EQ(value, colour_fvf);

    const auto pixels = presented();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_TRUE(rgbNear(at(pixels, 33 + x, 7 + y), texels[y * 4 + x], 0)) << x << "," << y;
    EXPECT_EQ(at(pixels, 32, 7), clear_blue);
    EXPECT_EQ(at(pixels, 37, 7), clear_blue);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) {
            const uint32_t texel = texels[y * 4 + 2 + x];
            const uint32_t half = (((texel >> 16 & 0xFF) * 128 / 255) << 16) |
                                  (((texel >> 8 & 0xFF) * 128 / 255) << 8) |
                                  ((texel & 0xFF) * 128 / 255 + 64 * 127 / 255);
            EXPECT_TRUE(rgbNear(at(pixels, 33 + x, 20 + y), half, 2)) << x << "," << y;
        }
    EXPECT_EQ(at(pixels, 35, 20), clear_blue);
}

// ---- front buffer and BMP files ----

struct FrontCase {
    const char* name;
    uint32_t w, h;
    bool works;
};

class GlFrontBuffer : public GlDevice, public ::testing::WithParamInterface<FrontCase> {};

TEST_P(GlFrontBuffer, CopiesOnlyIntoASurfaceOfTheBackBuffersSize) {
    const FrontCase& c = GetParam();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    IDirect3DSurface8* surface = nullptr;
    ASSERT_EQ(device->CreateImageSurface(c.w, c.h, D3DFMT_A8R8G8B8, &surface), D3D_OK);
    const HRESULT result = device->GetFrontBuffer(surface);
    if (c.works) {
        EXPECT_EQ(result, D3D_OK);
    } else {
        EXPECT_LT(result, 0);
    }
    surface->Release();
}

INSTANTIATE_TEST_SUITE_P(Cases, GlFrontBuffer,
                         ::testing::Values(FrontCase{"same_size", W, H, true},
                                           FrontCase{"narrower", W - 1, H, false},
                                           FrontCase{"taller", W, H + 1, false},
                                           FrontCase{"screenshot_size", 640, 480, false}),
                         [](const auto& info) { return std::string(info.param.name); });

uint32_t le32(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint8_t>(s[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

TEST_F(GlDevice, SurfaceSavesAsABmpThatReadsBack) {
    IDirect3DSurface8* surface = nullptr;
    ASSERT_EQ(device->CreateImageSurface(5, 3, D3DFMT_A8R8G8B8, &surface), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            static_cast<uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] =
                0x7F000000 | (x * 50) << 16 | (y * 90) << 8 | 7;
    surface->UnlockRect();
    ScratchDirectory dir;
    const std::string path = dir.file("shot.bmp");
    ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, surface, nullptr, nullptr), D3D_OK);
    EXPECT_LT(D3DXSaveSurfaceToFileA((dir.path + "/no/such/dir.bmp").c_str(), D3DXIFF_BMP, surface, nullptr,
                                     nullptr),
              0);
    surface->Release();

    std::ifstream in(path, std::ios::binary);
    const std::string bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    const uint32_t row = 16; // 5 pixels of 3 bytes, padded to 4
    EXPECT_EQ(le32(bmp, 2), 54 + row * 3);
    EXPECT_EQ(bmp.size(), 54 + row * 3);
    const uint32_t offset = le32(bmp, 10);
    EXPECT_EQ(le32(bmp, 18), 5u);
    EXPECT_EQ(le32(bmp, 22), 3u); // positive: bottom row first
    EXPECT_EQ(static_cast<uint8_t>(bmp[28]), 24);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x) {
            const size_t p = offset + (2 - y) * row + x * 3;
            EXPECT_EQ(static_cast<uint8_t>(bmp[p]), 7);
            EXPECT_EQ(static_cast<uint8_t>(bmp[p + 1]), y * 90);
            EXPECT_EQ(static_cast<uint8_t>(bmp[p + 2]), x * 50);
        }
}

TEST_F(GlDevice, ScreenshotOfThePresentedFrame) {
    ASSERT_EQ(screenQuad({0, 0, 10, 10}, 0xFFFF8000), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    IDirect3DSurface8* surface = nullptr;
    ASSERT_EQ(device->CreateImageSurface(W, H, D3DFMT_A8R8G8B8, &surface), D3D_OK);
    ASSERT_EQ(device->GetFrontBuffer(surface), D3D_OK);
    ScratchDirectory dir;
    const std::string path = dir.file("frame.bmp");
    ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, surface, nullptr, nullptr), D3D_OK);
    surface->Release();
    std::ifstream in(path, std::ios::binary);
    const std::string bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bmp.size(), 54 + W * 3 * H);
    auto pixel = [&](uint32_t x, uint32_t y) {
        const size_t p = 54 + (H - 1 - y) * W * 3 + x * 3;
        return static_cast<uint32_t>(static_cast<uint8_t>(bmp[p + 2])) << 16 |
               static_cast<uint8_t>(bmp[p + 1]) << 8 | static_cast<uint8_t>(bmp[p]);
    };
    EXPECT_EQ(pixel(0, 0), 0xFF8000u);
    EXPECT_EQ(pixel(9, 9), 0xFF8000u);
    EXPECT_EQ(pixel(10, 9), 0x000040u);
    EXPECT_EQ(pixel(W - 1, H - 1), 0x000040u);
}

// ---- the picture in the window ----

// A window of that size shows the 80 x 60 picture scaled to fit, centred in
// `picture` (top row first), black around it.
struct LetterboxCase {
    const char* name;
    int width, height;
    Rect picture;
};

class GlLetterbox : public GlDevice, public ::testing::WithParamInterface<LetterboxCase> {
protected:
    GlLetterbox() {
        window_width = GetParam().width;
        window_height = GetParam().height;
    }

    // Fills the window's own framebuffer behind the device's back, leaving
    // GL's state as the device had it.
    void fillWindow(D3DCOLOR colour) {
        GLint drawing = 0;
        GLfloat clear_value[4];
        GLboolean mask[4];
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawing);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_value);
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(channel(colour, 16) / 255.0f, channel(colour, 8) / 255.0f, channel(colour, 0) / 255.0f,
                     1);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(clear_value[0], clear_value[1], clear_value[2], clear_value[3]);
        glColorMask(mask[0], mask[1], mask[2], mask[3]);
        if (scissor)
            glEnable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawing));
    }

    // The window's framebuffer, 0x00RRGGBB, top row first.
    std::vector<uint32_t> windowPixels() {
        GLint reading = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &reading);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        std::vector<uint32_t> bottom_up(static_cast<size_t>(window_width) * window_height);
        glReadPixels(0, 0, window_width, window_height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     bottom_up.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(reading));
        std::vector<uint32_t> pixels;
        for (int y = window_height - 1; y >= 0; --y)
            for (int x = 0; x < window_width; ++x)
                pixels.push_back(bottom_up[static_cast<size_t>(y) * window_width + x] & 0xFFFFFF);
        return pixels;
    }
};

// The window first holds a colour of its own, which a new framebuffer does not:
// the bars are black because Present made them so.
TEST_P(GlLetterbox, PresentShowsThePictureInBlackBars) {
    const LetterboxCase& c = GetParam();
    fillWindow(0xFFFF00FF);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const std::vector<uint32_t> pixels = windowPixels();
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const uint32_t want = c.picture.contains(x, y) ? clear_blue : 0;
            const uint32_t got = pixels[static_cast<size_t>(y) * c.width + x];
            if (got != want && wrong++ < 4)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " not " << want;
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlLetterbox,
                         ::testing::Values(LetterboxCase{"wider", 160, 60, {40, 0, 120, 60}},
                                           LetterboxCase{"taller", 80, 100, {0, 20, 80, 80}},
                                           LetterboxCase{"wider_scaled", 160, 100, {13, 0, 146, 100}},
                                           LetterboxCase{"same_shape_scaled", 160, 120, {0, 0, 160, 120}}),
                         [](const auto& info) { return std::string(info.param.name); });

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

} // namespace
