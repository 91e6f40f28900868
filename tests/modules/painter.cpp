// The painting module: draws what the black-box tests of the device ask for,
// and runs console lines after a number of drawn frames (a screenshot, exit).
//   paint_cube               a lit, textured cube in "main", seen by the host camera
//   paint_sprite <x> <y>     a 32 by 32 red sprite at pixel (x, y), in "hud"
//   paint_hudpoint <px> <py> a 6 by 6 green square around (px, -py, 0) through the
//                            "hud" layer's own view and projection
//   paint_corner             a layer "corner" over the top-right quarter, cleared red
//   paint_after <n> <line>   executes the line once n more frames have been drawn
//                            (counted from the first that can draw in "hud")
//   paint_hold <file>        once the next frame is presented, saves it as <file>.bmp
//                            (the screenshot command), writes <file>.held and waits,
//                            that frame on the screen, until <file> exists
//   paint_edges              every frame, text at the ends of the coordinate range, and
//                            layers made of fractions below zero, beyond range and NaN
//                            selected
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <orven/orven_module.h>

namespace {

HostServices host;
IDirect3DDevice8* device = nullptr;
ID3DXSprite* sprite = nullptr;

bool cube = false;
bool corner = false;
bool sprite_on = false;
float sprite_x = 0, sprite_y = 0;
bool hud_point = false;
bool edges = false;
float point_x = 0, point_y = 0;

IDirect3DTexture8* checker = nullptr;
IDirect3DTexture8* red = nullptr;

// The view and projection in force between frames are the "hud" layer's: the
// host sets them after the module's frame entry and draws nothing with them.
// So they are known from the first tick after a frame was drawn, which on a
// fast machine may come several frames after the first.
D3DMATRIX hud_view{}, hud_projection{};
bool drawn = false, hud_known = false;

struct Pending {
    long frame;
    std::string line;
};
std::vector<Pending> pending;
// The frames drawn since the hud's matrices are known: paint_after and
// paint_hold count these, so a picture taken after n of them shows everything
// asked for, however the ticks fell between the frames.
long frames = 0;
// paint_hold's file, and the frame whose drawing waits for it.
std::string hold_file;
long hold_frame = 0;

IDirect3DTexture8* makeTexture(uint32_t size, uint32_t (*colour)(uint32_t x, uint32_t y)) {
    IDirect3DTexture8* texture = nullptr;
    if (device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture) < 0)
        return nullptr;
    D3DLOCKED_RECT locked{};
    texture->LockRect(0, &locked, nullptr, 0);
    for (uint32_t y = 0; y < size; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
        for (uint32_t x = 0; x < size; ++x)
            row[x] = colour(x, y);
    }
    texture->UnlockRect(0);
    return texture;
}

struct LitVertex {
    float x, y, z, nx, ny, nz, u, v;
};
struct ColourVertex {
    float x, y, z;
    uint32_t colour;
};

void drawCube() {
    static const float faces[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
    static const float tri_a[3][2] = {{-1, 1}, {1, 1}, {1, -1}};
    static const float tri_b[3][2] = {{-1, 1}, {1, -1}, {-1, -1}};
    std::vector<LitVertex> vertices;
    for (const auto& n : faces) {
        // Two axes across the face; culling is off, so their winding is free.
        const float t1[3] = {n[0] != 0 ? 0.0f : 1.0f, 0, n[0] != 0 ? 1.0f : 0.0f};
        const float t2[3] = {0, n[1] != 0 ? 0.0f : 1.0f, n[1] != 0 ? 1.0f : 0.0f};
        auto corner = [&](float a, float b) {
            vertices.push_back({n[0] + a * t1[0] + b * t2[0], n[1] + a * t1[1] + b * t2[1],
                                n[2] + a * t1[2] + b * t2[2], n[0], n[1], n[2], (a + 1) / 2, (1 - b) / 2});
        };
        for (const float* c : {tri_a[0], tri_a[1], tri_a[2], tri_b[0], tri_b[1], tri_b[2]})
            corner(c[0], c[1]);
    }
    D3DMATERIAL8 material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0.3f, -0.4f, 1.0f};
    device->SetMaterial(&material);
    device->SetLight(0, &light);
    device->LightEnable(0, 1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    const float a = 0.6f, b = 0.5f;
    D3DMATRIX world{};
    // Yaw a, then pitch b, about the cube's centre.
    world.m[0][0] = std::cos(a), world.m[0][2] = -std::sin(a);
    world.m[1][0] = std::sin(a) * std::sin(b), world.m[1][1] = std::cos(b),
    world.m[1][2] = std::cos(a) * std::sin(b);
    world.m[2][0] = std::sin(a) * std::cos(b), world.m[2][1] = -std::sin(b),
    world.m[2][2] = std::cos(a) * std::cos(b);
    world.m[3][3] = 1;
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTexture(0, checker);
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<uint32_t>(vertices.size() / 3), vertices.data(),
                            sizeof(LitVertex));
    device->SetTexture(0, nullptr);
}

void drawHudPoint() {
    host.selectLayer("hud");
    D3DMATRIX identity{};
    for (int i = 0; i < 4; ++i)
        identity.m[i][i] = 1;
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &hud_view);
    device->SetTransform(D3DTS_PROJECTION, &hud_projection);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    const float x = point_x, y = -point_y, h = 3;
    const uint32_t green = 0xFF00FF00;
    const ColourVertex square[6] = {{x - h, y + h, 0, green}, {x + h, y + h, 0, green},
                                    {x + h, y - h, 0, green}, {x - h, y + h, 0, green},
                                    {x + h, y - h, 0, green}, {x - h, y - h, 0, green}};
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, square, sizeof(ColourVertex));
}

bool exists(const std::string& path) {
    return std::ifstream(path).good();
}

// The frame before this one is on the screen until the driver has looked.
void hold() {
    host.consoleExecute(("screenshot " + hold_file + ".bmp").c_str());
    std::ofstream(hold_file + ".held") << "held\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!exists(hold_file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    hold_file.clear();
}

void frame() {
    drawn = true;
    if (hud_known)
        ++frames;
    if (!hold_file.empty() && frames == hold_frame)
        hold();
    if (cube)
        drawCube();
    if (hud_point && hud_known)
        drawHudPoint();
    if (corner) {
        host.selectLayer("corner");
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    }
    if (edges) {
        for (const int32_t x : {INT32_MAX, INT32_MAX - 4, INT32_MIN})
            for (const int32_t y : {INT32_MAX, 0, INT32_MIN})
                host.drawText("edge\nof the range", x, y, 0xFFFFFFFF);
        for (const char* name : {"below", "beyond", "nan"})
            host.selectLayer(name);
        host.selectLayer("main");
    }
    if (sprite_on && sprite != nullptr) {
        host.selectLayer("hud");
        const D3DXVECTOR2 at{sprite_x, sprite_y};
        sprite->Begin();
        sprite->Draw(red, nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF);
        sprite->End();
    }
}

void tick() {
    if (drawn) {
        device->GetTransform(D3DTS_VIEW, &hud_view);
        device->GetTransform(D3DTS_PROJECTION, &hud_projection);
        hud_known = true;
    }
    for (std::size_t i = 0; i < pending.size();) {
        if (frames >= pending[i].frame) {
            const std::string line = pending[i].line;
            pending.erase(pending.begin() + static_cast<long>(i));
            host.consoleExecute(line.c_str());
        } else {
            ++i;
        }
    }
}

float number(const ArgList* args, std::size_t i) {
    return i < args->size() ? static_cast<float>(std::atof((*args)[i].c_str())) : 0.0f;
}

void paintCube(ArgList*) {
    cube = true;
}
void paintCorner(ArgList*) {
    host.createLayer("corner", 0.75f, 0, 0.25f, 0.25f, 0, 1);
    corner = true;
}
void paintEdges(ArgList*) {
    host.createLayer("below", -0.5f, 0, 1, -0.25f, 0, 1);
    host.createLayer("beyond", 1e30f, 0, -1e30f, 1, 0, 1);
    host.createLayer("nan", 0, std::nanf(""), 1, 1, 0, 1);
    edges = true;
}
void paintSprite(ArgList* args) {
    sprite_on = true;
    sprite_x = number(args, 0);
    sprite_y = number(args, 1);
}
void paintHudPoint(ArgList* args) {
    hud_point = true;
    point_x = number(args, 0);
    point_y = number(args, 1);
}
void paintAfter(ArgList* args) {
    if (args->size() < 2)
        return;
    std::string line;
    for (std::size_t i = 1; i < args->size(); ++i)
        line += (i > 1 ? " " : "") + (*args)[i];
    pending.push_back({frames + std::atol((*args)[0].c_str()), line});
}

void paintHold(ArgList* args) {
    if (args->empty())
        return;
    hold_file = (*args)[0];
    hold_frame = frames + 2; // the frame after the next one
}

void start() {
    device = host.device;
    sprite = host.sprite;
    checker = makeTexture(64, [](uint32_t x, uint32_t y) -> uint32_t {
        return ((x / 8 + y / 8) % 2) != 0 ? 0xFFFFD000 : 0xFF2060FF;
    });
    red = makeTexture(32, [](uint32_t, uint32_t) -> uint32_t { return 0xFFFF0000; });
    host.setCamera({0, 0, -4}, {0, 0, 0});
    host.registerCommand("paint_cube", paintCube);
    host.registerCommand("paint_corner", paintCorner);
    host.registerCommand("paint_sprite", paintSprite);
    host.registerCommand("paint_hudpoint", paintHudPoint);
    host.registerCommand("paint_after", paintAfter);
    host.registerCommand("paint_edges", paintEdges);
    host.registerCommand("paint_hold", paintHold);
}

void stop() {
    for (IDirect3DTexture8* texture : {checker, red})
        if (texture != nullptr)
            texture->Release();
    checker = red = nullptr;
}

} // namespace

extern "C" ORVEN_EXPORT ModuleInterface establishInterface(HostServices* services) {
    host = *services;
    ModuleInterface module{};
    module.start = start;
    module.frame = frame;
    module.tick = tick;
    module.stop = stop;
    return module;
}
