// Sprites: a frame of 1,000 blended 32 by 32 sprites drawn through the host's
// device and sprite, against the bare SDL2 + GL program (bench/bare_gl.h)
// drawing the same quads with the least GL work, in windows of the same size.
//
// Run with a display (Xvfb will do, 1280 pixels wide or more) or without one
// (SDL's offscreen driver):
//   build-release/bench/bench_sprites
// On a shared machine a frame's cost drifts between benchmarks run seconds
// apart, so Interleaved draws the frames in turn, a short block of each every
// round, and gives the median of each round's ratios:
//   sprites_over_bare          the host, one Begin/End around the sprites, over
//                              the bare program drawing each quad with a draw
//                              of its own (the same draws the module asks for)
//   sprites_over_batched       the same over the bare program drawing all the
//                              quads in one draw
//   sprites_cpu_over_bare      the drawing thread's processor time of the first
//                              ratio (the rasterizer's threads left out)
//   unbracketed_over_bare      the host with each Draw outside Begin/End
//   *_us_per_sprite            what a sprite adds to a frame, from the frame
//                              without sprites
// HostSpriteFrame and BareSpriteFrame run each side alone, for a profile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <SDL.h>
#include <time.h>

#include "bench/bare_gl.h"
#include "bench/host_device.h"
#include "graphics/camera.h"
#include "orven/matrix.h"

namespace {

using bench::sprite_count;
using bench::sprite_size;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// This thread's processor time: what the drawing thread itself spends, apart
// from the rasterizer's own threads, which a loaded machine slows the most.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct SpriteHost {
    bench::HostDevice host;
    ID3DXSprite* sprite = nullptr;
    IDirect3DTexture8* texture = nullptr;
    std::vector<D3DXVECTOR2> positions;
    D3DMATRIX view = D3DXMatrixIdentity(), world = D3DXMatrixIdentity(), projection = mainProjection();

    bool create() {
        if (!host.create() || D3DXCreateSprite(host.device, &sprite) != D3D_OK)
            return false;
        if (host.device->CreateTexture(sprite_size, sprite_size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                       &texture) != D3D_OK)
            return false;
        const std::vector<uint32_t> texels = bench::spriteTexels();
        D3DLOCKED_RECT locked{};
        texture->LockRect(0, &locked, nullptr, 0);
        for (int y = 0; y < sprite_size; ++y)
            std::copy_n(&texels[static_cast<size_t>(y) * sprite_size], sprite_size,
                        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch));
        texture->UnlockRect(0);
        for (int i = 0; i < sprite_count; ++i) {
            int x, y;
            bench::spritePosition(i, &x, &y);
            positions.push_back({static_cast<float>(x), static_cast<float>(y)});
        }
        return true;
    }

    // `bracketed`: one Begin and End around the sprites, as a module drawing
    // many does; otherwise each Draw brackets itself.
    void frame(int sprites, bool bracketed) {
        host.frame(view, world, projection, [&] {
            if (bracketed)
                sprite->Begin();
            for (int i = 0; i < sprites; ++i)
                sprite->Draw(texture, nullptr, nullptr, nullptr, 0, &positions[i], 0xFFFFFFFF);
            if (bracketed)
                sprite->End();
        });
    }
};

SpriteHost* spriteHost() {
    static SpriteHost* host = [] {
        auto* made = new SpriteHost;
        return made->create() ? made : nullptr;
    }();
    return host;
}

bench::BareGl* bareProgram() {
    static bench::BareGl* bare = [] {
        auto* made = new bench::BareGl;
        return made->create() ? made : nullptr;
    }();
    return bare;
}

// Each side alone, for a profile of one (perf, callgrind); their times are not
// to be compared with each other.
void HostSpriteFrame(benchmark::State& state) {
    SpriteHost* host = spriteHost();
    if (host == nullptr) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state)
        host->frame(sprite_count, state.range(0) != 0);
}

void BareSpriteFrame(benchmark::State& state) {
    bench::BareGl* bare = bareProgram();
    if (bare == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state)
        bare->spriteFrame(false);
}

void Interleaved(benchmark::State& state) {
    SpriteHost* host = spriteHost();
    if (host == nullptr) {
        state.SkipWithError("no device");
        return;
    }
    SDL_Window* host_window = SDL_GL_GetCurrentWindow();
    SDL_GLContext host_context = SDL_GL_GetCurrentContext();
    bench::BareGl* bare = bareProgram();
    if (bare == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    // Side by side: a window covered by the other would be presented for
    // less, and look cheaper than it is.
    SDL_Rect screen{};
    if (SDL_strcmp(SDL_GetCurrentVideoDriver(), "offscreen") != 0 &&
        (SDL_GetDisplayBounds(0, &screen) != 0 || screen.w < 2 * bench::BareGl::width)) {
        state.SkipWithError("needs a display 1280 pixels wide, for two windows side by side");
        return;
    }
    SDL_SetWindowPosition(bare->window, bench::BareGl::width, 0);

    constexpr int block = 8;
    double cpu = 0; // of the last block
    auto seconds = [&cpu](auto frame) {
        const double start = now(), start_cpu = threadSeconds();
        for (int i = 0; i < block; ++i)
            frame();
        cpu = (threadSeconds() - start_cpu) / block;
        return (now() - start) / block;
    };
    std::vector<double> over_bare, over_batched, unbracketed_over_bare, cpu_over_bare, host_us, bare_us,
        batched_us, unbracketed_us, bare_frame_us;
    for (auto _ : state) {
        SDL_GL_MakeCurrent(bare->window, bare->context);
        const double floor = seconds([&] { bare->frame(); });
        const double each = seconds([&] { bare->spriteFrame(false); });
        const double each_cpu = cpu;
        const double batched = seconds([&] { bare->spriteFrame(true); });
        SDL_GL_MakeCurrent(host_window, host_context);
        const double empty = seconds([&] { host->frame(0, true); });
        const double sprites = seconds([&] { host->frame(sprite_count, true); });
        cpu_over_bare.push_back(cpu / each_cpu);
        const double unbracketed = seconds([&] { host->frame(sprite_count, false); });
        over_bare.push_back(sprites / each);
        over_batched.push_back(sprites / batched);
        unbracketed_over_bare.push_back(unbracketed / each);
        const double per = 1e6 / sprite_count;
        host_us.push_back((sprites - empty) * per);
        unbracketed_us.push_back((unbracketed - empty) * per);
        bare_us.push_back((each - floor) * per);
        batched_us.push_back((batched - floor) * per);
        bare_frame_us.push_back(floor * 1e6);
    }
    state.counters["sprites_over_bare"] = median(over_bare);
    state.counters["sprites_cpu_over_bare"] = median(cpu_over_bare);
    state.counters["sprites_over_batched"] = median(over_batched);
    state.counters["unbracketed_over_bare"] = median(unbracketed_over_bare);
    state.counters["host_us_per_sprite"] = median(host_us);
    state.counters["unbracketed_us_per_sprite"] = median(unbracketed_us);
    state.counters["bare_us_per_sprite"] = median(bare_us);
    state.counters["batched_us_per_sprite"] = median(batched_us);
    state.counters["bare_frame_us"] = median(bare_frame_us);
    state.SetLabel(SDL_GetCurrentVideoDriver());
}

BENCHMARK(Interleaved)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(HostSpriteFrame)->ArgName("bracketed")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSpriteFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
