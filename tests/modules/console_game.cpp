// The game of the console tests, in three builds:
//   shooter      no keyboard hook, so the console keeps the keyboard; its mouse
//                hook takes a screenshot "shot_<n>.bmp" when the left button
//                goes down and dumps the console to "dump_<n>.txt" when the
//                right one does.
//   scene        draws a wall of coloured stripes in front of the host camera
//                and keeps the keyboard: the grave key opens the console, F2
//                takes a screenshot "scene_<n>.bmp".
//   scene_mouse  the scene, with the mouse as well.
// Each writes what reaches it into "<name>.trace":
//   key <scan code> <data>, mouse <offset> <data as a signed number>, tick <n>.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <orven/orven_module.h>

#ifndef GAME_NAME
#define GAME_NAME "game"
#endif

namespace {

HostServices host;
std::FILE* trace = nullptr;
int ticks = 0;
int shots = 0;
[[maybe_unused]] int dumps = 0;

void record(const std::string& line) {
    if (trace == nullptr)
        trace = std::fopen(GAME_NAME ".trace", "a");
    if (trace == nullptr)
        return;
    std::fprintf(trace, "%s\n", line.c_str());
    std::fflush(trace);
}

void run(const std::string& line) {
    host.consoleExecute(line.c_str());
}

struct Vertex {
    float x, y, z;
    D3DCOLOR colour;
};

[[maybe_unused]] void drawScene() {
    IDirect3DDevice8* device = host.device;
    if (device == nullptr)
        return;
    // Twelve stripes, each its own colour, across a wall 40 units wide at z 20.
    Vertex vertices[12 * 6];
    for (int i = 0; i < 12; ++i) {
        const float x0 = -20.0f + 40.0f * static_cast<float>(i) / 12;
        const float x1 = -20.0f + 40.0f * static_cast<float>(i + 1) / 12;
        const D3DCOLOR c = 0xFF000000u | static_cast<D3DCOLOR>((i * 97 % 256) << 16) |
                           static_cast<D3DCOLOR>((255 - i * 21) << 8) | (i % 2 != 0 ? 0xC0u : 0x20u);
        const Vertex a{x0, -15, 20, c}, b{x1, -15, 20, c}, d{x1, 15, 20, c}, e{x0, 15, 20, c};
        const Vertex quad[6] = {a, e, d, a, d, b};
        for (int k = 0; k < 6; ++k)
            vertices[i * 6 + k] = quad[k];
    }
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTexture(0, nullptr);
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 24, vertices, sizeof(Vertex));
    // A frame of at least two milliseconds: the camera turns by the mouse's
    // movement times the frame time, which a frame within one tick of the
    // millisecond clock would make zero.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void tick() {
    record("tick " + std::to_string(++ticks));
}

[[maybe_unused]] void keyboard(const DIDEVICEOBJECTDATA* event) {
    record("key " + std::to_string(event->dwOfs) + " " + std::to_string(event->dwData));
    if ((event->dwData & 0x80) == 0)
        return;
    if (event->dwOfs == 0x29) // the grave key
        host.openConsole();
    else if (event->dwOfs == 0x3C) // F2
        run("screenshot scene_" + std::to_string(++shots) + ".bmp");
}

[[maybe_unused]] void mouse(const DIDEVICEOBJECTDATA* event) {
    record("mouse " + std::to_string(event->dwOfs) + " " +
           std::to_string(static_cast<int32_t>(event->dwData)));
#ifdef GAME_SHOOTER
    if ((event->dwData & 0x80) == 0)
        return;
    if (event->dwOfs == 12)
        run("screenshot shot_" + std::to_string(++shots) + ".bmp");
    else if (event->dwOfs == 13)
        run("dumpconsole dump_" + std::to_string(++dumps) + ".txt");
#endif
}

void stop() {
    record("stop");
    if (trace != nullptr)
        std::fclose(trace);
    trace = nullptr;
}

} // namespace

ModuleInterface establishInterface(HostServices* services) {
    host = *services;
    ModuleInterface module{};
    module.tick = tick;
    module.stop = stop;
#ifdef GAME_SCENE
    module.frame = drawScene;
    module.keyboardHook = keyboard;
#endif
#if defined(GAME_SHOOTER) || defined(GAME_MOUSE)
    module.mouseHook = mouse;
#endif
    return module;
}
