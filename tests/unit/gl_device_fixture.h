// The OpenGL device tests' fixture, on SDL's offscreen driver (Mesa's software
// GL): a device whose frames are read back through GetFrontBuffer and checked
// pixel by pixel, the vertex formats and transforms the tests draw with, and
// their helpers. Skipped only when no GL device can be made on this machine.
#pragma once

#include <gtest/gtest.h>

// glext.h declares the extension entry points as callable functions only if this is defined before
// it is included.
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

#include "platform/font.h"
#include "platform/gl/gl_device.h"
#include "platform/rendering_system.h"
#include "platform/sdl/sdl_window.h"
#include "platform/system.h"
#include "platform/window_system.h"
#include "tests/unit/windowed_device.h"

namespace gl_test {

constexpr uint32_t W = 80, H = 60;
constexpr D3DCOLOR clear_blue = 0x00000040;

inline intptr_t testWindowProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return platform::defWindowProc(window, message, wparam, lparam);
}

// The members must stay in the order the vertex format code lays them out: position with rhw, then
// diffuse colour. The draw helpers pass sizeof the struct as the stride, so an added or reordered
// field would shift what the device reads.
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

// The normal sits between position and texture coordinates because the format code fixes that
// order, whatever order its flags are written in.
struct LitVertex {
    float x, y, z, nx, ny, nz, u, v;
};
constexpr uint32_t lit_fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

struct SpecularVertex {
    float x, y, z;
    D3DCOLOR diffuse, specular;
};
constexpr uint32_t specular_fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;

inline D3DMATRIX identity() {
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1;
    return m;
}

// Vectors are rows multiplied from the left, so the offsets go in the fourth row, where the
// vertex's implied w of 1 picks them up.
inline D3DMATRIX translation(float x, float y, float z) {
    D3DMATRIX m = identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Left-handed perspective with a vertical field of view, row vectors.
inline D3DMATRIX perspective(float fov, float aspect, float zn, float zf) {
    // A vertical field of view of 90 degrees gives h = 1, and an aspect of 4/3 then gives w =
    // 0.75.
    const float h = 1 / std::tan(fov / 2), w = h / aspect;
    D3DMATRIX m{};
    m.m[0][0] = w;
    m.m[1][1] = h;
    // Depth runs from 0 at zn to 1 at zf once divided by w, which is the view z. With zn = 1 and
    // zf = 3 this is 1.5 and the offset below is -1.5, so z = 1 gives 0 / 1 = 0 and z = 3 gives 3
    // / 3 = 1.
    m.m[2][2] = zf / (zf - zn);
    m.m[2][3] = 1;
    m.m[3][2] = -zn * zf / (zf - zn);
    return m;
}

// The result is signed so that rgbNear can subtract two channels and take the absolute value;
// unsigned values would wrap.
inline int channel(uint32_t c, int shift) {
    return static_cast<int>((c >> shift) & 0xFF);
}

// Red, green and blue each within `tolerance`; alpha is not compared.
inline ::testing::AssertionResult rgbNear(uint32_t actual, uint32_t expected, int tolerance) {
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
// GoogleTest finds this by argument-dependent lookup, so a row type has to be tied to this
// namespace and its name must be streamable.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

struct Rect {
    int left, top, right, bottom;
    // Right and bottom are exclusive: {10, 10, 20, 20} holds 100 pixels and x = 20 is outside.
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

class GlDevice : public ::testing::Test {
protected:
    // A skip or a failed assertion returns from here at once, but GoogleTest still calls TearDown,
    // which is why the handles start null and are tested there.
    void SetUp() override {
        // No window system: SDL's offscreen driver on EGL.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // Both environment changes come before platform::initialise so that they are in place when
        // the video driver is chosen.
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
        // The assertion inside clear returns only from clear, so on failure SetUp still goes on to
        // the next line, with the failure recorded.
        clear(clear_blue);
        // Direct3D starts with lighting on; with it off, untransformed vertices show their own
        // diffuse colour.
        device->SetRenderState(D3DRS_LIGHTING, 0);
    }

    void TearDown() override {
        // Objects go in the reverse order of their making. Release returns the references left, so
        // a test that keeps one on the sprite or device fails here.
        if (sprite != nullptr) {
            EXPECT_EQ(sprite->Release(), 0u);
        }
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0u);
        }
        if (direct3d != nullptr)
            direct3d->Release();
        // Windows are destroyed before the class they were made from is unregistered.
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
        // EXPECT is used because ASSERT needs a function returning void; the test carries on after
        // a failure here.
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        return frontBuffer();
    }

    std::vector<uint32_t> frontBuffer() {
        std::vector<uint32_t> pixels = frontBufferPixels(device, W, H);
        EXPECT_EQ(pixels.size(), size_t{W} * H) << "the front buffer could not be read";
        return pixels;
    }

    static uint32_t at(const std::vector<uint32_t>& pixels, int x, int y) {
        // Rows are W pixels long, so (3, 2) is index 2 * 80 + 3 = 163. Only the whole index is
        // checked, by an exception: x = 80 in row 0 reads the first pixel of row 1.
        return pixels.at(static_cast<size_t>(y) * W + static_cast<size_t>(x));
    }

    // Counts the pixels that do not show `inside` within `region` and `outside`
    // elsewhere.
    static int mismatches(const std::vector<uint32_t>& pixels, const Rect& region, uint32_t inside,
                          uint32_t outside, int tolerance = 0) {
        // All 80 x 60 pixels are visited, so a result of 0 also proves that nothing was drawn
        // outside the region.
        int wrong = 0;
        for (int y = 0; y < static_cast<int>(H); ++y)
            for (int x = 0; x < static_cast<int>(W); ++x)
                if (!rgbNear(at(pixels, x, y), region.contains(x, y) ? inside : outside, tolerance))
                    ++wrong;
        return wrong;
    }

    // A pre-transformed rectangle covering pixels [left, right) x [top, bottom).
    HRESULT screenQuad(const Rect& r, D3DCOLOR colour, float z = 0) {
        // Direct3D 8 puts pixel centres at whole coordinates, so edges are moved half a pixel to
        // fall between centres. Left 10 and right 20 become 9.5 and 19.5, which covers columns 10
        // to 19 exactly.
        const float l = r.left - 0.5f, t = r.top - 0.5f, rr = r.right - 0.5f, b = r.bottom - 0.5f;
        const ScreenVertex v[4] = {
            {l, t, z, 1, colour}, {rr, t, z, 1, colour}, {rr, b, z, 1, colour}, {l, b, z, 1, colour}};
        // In Direct3D 8 a vertex format code passed here selects the fixed-function pipeline.
        device->SetVertexShader(screen_fvf);
        return device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(ScreenVertex));
    }

    // A textured pre-transformed rectangle, texture coordinates (u0, v0) to (u1, v1).
    HRESULT screenTexQuad(const Rect& r, float u0, float v0, float u1, float v1,
                          D3DCOLOR colour = 0xFFFFFFFF) {
        // The half-pixel shift also lines pixels up with texels: 16 pixels across a 16-texel
        // texture sample u = 0.5/16, 1.5/16 and so on, the texel centres.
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
        // The order is top left, top right, bottom right, bottom left; Direct3D culls
        // counterclockwise triangles by default, so reversing it would make the quad vanish.
        const ColourVertex v[4] = {
            {-s, s, z, colour}, {s, s, z, colour}, {s, -s, z, colour}, {-s, -s, z, colour}};
        device->SetVertexShader(colour_fvf);
        return device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(ColourVertex));
    }

    // A texture of w x h texels given top row first.
    IDirect3DTexture8* texture(uint32_t w, uint32_t h, const std::vector<uint32_t>& texels,
                               uint32_t levels = 1) {
        IDirect3DTexture8* t = nullptr;
        // The caller owns the returned texture and must release it before TearDown. Only level 0
        // is filled below, and texels must hold at least w * h values.
        EXPECT_EQ(device->CreateTexture(w, h, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
        if (t == nullptr)
            return nullptr;
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // Rows are copied one at a time because the locked pitch may be wider than w * 4 bytes.
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                        &texels[static_cast<size_t>(y) * w], w * 4);
        EXPECT_EQ(t->UnlockRect(0), D3D_OK);
        return t;
    }

    // SetUp reads these, so a derived fixture can change them in its constructor.
    int window_width = 160, window_height = 100; // what SetUp makes the window
    WindowHandle window = nullptr;
    IDirect3D8* direct3d = nullptr;
    IDirect3DDevice8* device = nullptr;
    ID3DXSprite* sprite = nullptr;
};

// 16 x 16 red texels, and a second level of 8 x 8 green ones.
template <class Fixture>
IDirect3DTexture8* redOverGreenLevels(Fixture* f) {
    // The helper is protected in GlDevice, so Fixture must be a type that makes it accessible
    // here.
    IDirect3DTexture8* t = f->texture(16, 16, std::vector<uint32_t>(256, 0xFFFF0000), 2);
    D3DLOCKED_RECT locked{};
    // Level 1 is half as large each way. The differing colours let a test tell from a pixel which
    // level was sampled.
    t->LockRect(1, &locked, nullptr, 0);
    for (int i = 0; i < 64; ++i)
        static_cast<uint32_t*>(locked.pBits)[i] = 0xFF00FF00;
    t->UnlockRect(1);
    return t;
}

class ScratchDirectory {
public:
    ScratchDirectory() {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char templ[] = "/tmp/orven-gl-XXXXXX";
        path = mkdtemp(templ) != nullptr ? templ : "";
    }
    ~ScratchDirectory() {
        // rmdir removes only an empty directory, so the recorded files go first; one created
        // without going through file() would keep the directory alive.
        for (const std::string& f : files)
            std::remove(f.c_str());
        rmdir(path.c_str());
    }
    // Records and returns a path without creating anything; a name never written to is harmless,
    // as the result of its removal is ignored.
    std::string file(const std::string& name) {
        files.push_back(path + "/" + name);
        return files.back();
    }
    std::string path;
    std::vector<std::string> files;
};

} // namespace gl_test
