// The console on screen: what a frame with the console open costs, against the
// floor of a bare SDL2 + OpenGL frame (bench/bare_gl.h) in a window of the same
// size; the same frame with a million lines in the buffer, scrolled back half
// way; and how long a key takes from reaching the window to the handler.
//
// Run with a display (Xvfb will do) or without one (SDL's offscreen driver):
//   build/bench/bench_console_overlay
// The ratios: ConsoleFrame/30 over BareFrame, ConsoleFrame/1000000 over
// ConsoleFrame/30; ConsoleFrame/60 is scrolled back too (by 30), so it draws
// the same strings as the million-line frame. On a shared machine the frame's
// cost drifts between benchmarks run seconds apart, so Interleaved measures the
// same frames in alternating short blocks and gives the ratios of each round.
// Each of its open frames is set against the bare program drawing the strips
// that frame inks; its typical screen is a real session's console
// (typicalLines).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include <SDL.h>

#include "app/display_settings.h"
#include "app/mainloop.h"
#include "app/startup.h"
#include "app/window.h"
#include "bench/bare_gl.h"
#include "console/console_buffer.h"
#include "console/focus.h"
#include "console/overlay.h"
#include "graphics/direct3d.h"
#include "graphics/layers.h"
#include "input/keyboard_mouse.h"
#include "platform/system.h"
#include "platform/window_system.h"
#include "tests/unit/windowed_device.h"
#include "text/console_font.h"

namespace {

constexpr int width = 640;
constexpr int height = 480;

// The floor of the graphics benchmarks (bench/bare_gl.h), in this run.
void BareFrame(benchmark::State& state) {
    bench::BareGl bare;
    if (!bare.create()) {
        state.SkipWithError("no GL context");
        bare.destroy();
        return;
    }
    for (auto _ : state)
        bare.frame();
    bare.destroy();
}

// The host as start-up leaves it: window, device, font, input, the console open
// and the three layers.
bool hostReady() {
    static bool ready = false;
    if (ready)
        return true;
    display_settings.width = width;
    display_settings.height = height;
    display_settings.fullscreen = false;
    openConsole();
    platform::initialise();
    CreateWindow();
    if (main_window == nullptr)
        return false;
    createDirect3D();
    createFont(rendering.device);
    createDirectInput();
    createLayer("main", 0, 0, 1, 1, 0, 1);
    createLayer("hud", 0, 0, 1, 1, 0, 0);
    createLayer("console", 0, 0, 1, 1, 0, 1);
    window_active = true;
    ready = rendering.device != nullptr && console_font != nullptr;
    // Untimed, as a running host has them behind it: the first frames build
    // what drawing and presenting need (the first presents with a quad, the
    // second with a blit), once.
    for (int i = 0; ready && i < 2; ++i)
        drawFrame();
    return ready;
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void pumpMessages() {
    while (platform::peekMessage())
        platform::dispatchMessage(platform::getMessage());
}

void hostFrame() {
    pumpMessages();
    drawFrame();
}

// `lines` entries of 79 characters.
TextLines consoleLines(size_t lines) {
    TextLines buffer;
    buffer.reserve(lines);
    for (size_t i = 0; i < lines; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        while (line.size() < 79)
            line += static_cast<char>('a' + line.size() % 26);
        buffer.push_back(line);
    }
    return buffer;
}

// A typical screen: what a short session leaves in the console, as
// dumpconsole wrote it (paths shortened to a player's): the start-up banner and
// boot lines, a module loaded from the command line and its greeting,
// dumpvariables, set confirmations and usage lines, a missing script, a
// screenshot, a typed line echoed back, dumpconsole. 30 lines, so all of them
// show: mostly short (13 to 39 characters), five long (43 to 75), three empty;
// 28 characters on average against the 79 of consoleLines.
std::vector<std::string> typicalLines() {
    return {"ORVEN v0.0028",
            "For detailed information on the boot process,",
            "please refer to orven.log",
            "",
            "Cannot find config.orven",
            "Command line: exec session.orven",
            "Executing session.orven",
            "There is currently no library loaded",
            "demo.so loaded",
            "Gem Run: pick up the gems. F12 opens the console, Esc quits.",
            "Registered variables",
            "====================",
            "",
            "Format: <type> - <name>: <value>",
            "bool - demo_music: true",
            "int - demo_score: 0",
            "float - demo_speed:  6.000",
            "String - resdirectory: /home/player/gemrun/",
            "",
            "demo_speed has been set to 8",
            "demo_music has been set to 0",
            "set: Sets a variable to the given value",
            "Usage: \"set <varname> <value>\"",
            "nosuchvar does not exist",
            "Took screenshot shot.bmp",
            "Cannot find missing.orven",
            "screenshot: Takes a screenshot.",
            "Usage: \"screenshot <file>\"",
            "where did the gems go? the map shows none left on this field, so next level",
            "Dumped console to: /home/player/gemrun/c1.txt"};
}

// Scrolled back by half of the lines when there are more than 30.
int32_t scrollFor(size_t lines) {
    return lines > 30 ? static_cast<int32_t>(lines / 2) : 0;
}

// One frame of the main loop with the console open over `lines` entries.
void ConsoleFrame(benchmark::State& state) {
    if (!hostReady()) {
        state.SkipWithError("no device");
        return;
    }
    const auto lines = static_cast<size_t>(state.range(0));
    console_buffer = consoleLines(lines);
    scroll_offset = scrollFor(lines);
    for (auto _ : state)
        hostFrame();
    state.counters["strings"] = 33;
}

// The frame last presented, top row first.
std::vector<uint32_t> presentedPixels() {
    return frontBufferPixels(rendering.device, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

// The box of the pixels in rows [top, bottom) that differ from `background`;
// false when there are none.
bool inkedBox(const std::vector<uint32_t>& pixels, const std::vector<uint32_t>& background, int top,
              int bottom, bench::BareGl::Strip* box) {
    int left = width, right = 0, ink_top = bottom, ink_bottom = top;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            if (pixels[i] != background[i]) {
                left = std::min(left, x), right = std::max(right, x + 1);
                ink_top = std::min(ink_top, y), ink_bottom = std::max(ink_bottom, y + 1);
            }
        }
    *box = {left, ink_top, right - left, ink_bottom - ink_top};
    return right > left;
}

// The strips the host inks for a console open over `lines` (at most 30, in
// the buffer's order, the newest last), scrolled back or not: the title, the
// input line, the separator of a scrolled console, and each line, each
// measured on a frame of its own. Its like-for-like reference for the bare
// program. The input line is measured as that frame shows it: its cursor
// blinks, and adds a few pixels when shown.
std::vector<bench::BareGl::Strip> inkedStrips(const std::vector<std::string>& lines, bool scrolled = false) {
    std::vector<bench::BareGl::Strip> strips;
    bench::BareGl::Strip box{};
    console_buffer.clear();
    scroll_offset = 0;
    console_visible = false;
    hostFrame();
    const std::vector<uint32_t> background = presentedPixels();
    console_visible = true;
    hostFrame();
    const std::vector<uint32_t> bare_console = presentedPixels();
    if (background.empty() || bare_console.empty())
        return strips;
    if (inkedBox(bare_console, background, 0, 50, &box))
        strips.push_back(box);
    if (inkedBox(bare_console, background, 460, height, &box))
        strips.push_back(box);
    if (scrolled) {
        // Two empty entries scrolled back by one: between the lines and the
        // input line, the separator is all the frame inks.
        console_buffer.assign(2, std::string());
        scroll_offset = 1;
        hostFrame();
        if (inkedBox(presentedPixels(), bare_console, console_newest_row_y + console_row_height,
                     console_input_y, &box))
            strips.push_back(box);
        scroll_offset = 0;
    }
    for (size_t row = 0; row < lines.size(); ++row) {
        console_buffer.assign(1, lines[lines.size() - 1 - row]);
        hostFrame();
        // Alone in the buffer, the line lies on the newest row.
        if (inkedBox(presentedPixels(), background, 427, 460, &box)) {
            box.y -= 13 * static_cast<int>(row);
            strips.push_back(box);
        }
    }
    console_buffer.clear();
    return strips;
}

// The lines a console over `buffer`, scrolled back by `scroll`, shows, in the
// buffer's order.
std::vector<std::string> shownLines(const TextLines& buffer, int32_t scroll) {
    const size_t newest = buffer.size() - static_cast<size_t>(scroll); // one past the newest shown
    const size_t oldest = newest > 30 ? newest - 30 : 0;
    std::vector<std::string> shown;
    for (size_t i = oldest; i < newest; ++i)
        shown.push_back(buffer[i].c_str());
    return shown;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The bare floor and the host's frames in turn, a block of frames each, every
// round: the bare program's blocks, the host's, the bare program's again. A
// round's ratios compare blocks run within milliseconds of each other. The bare
// program has a window and context of its own beside the host's, made current
// for its blocks.
void Interleaved(benchmark::State& state) {
    if (!hostReady()) {
        state.SkipWithError("no device");
        return;
    }
    SDL_Window* host_window = SDL_GL_GetCurrentWindow();
    SDL_GLContext host_context = SDL_GL_GetCurrentContext();
    static bench::BareGl bare;
    if (bare.window == nullptr && !bare.create()) {
        state.SkipWithError("no GL context");
        return;
    }
    // Side by side: a window covered by the other would be presented for
    // less, and look cheaper than it is.
    SDL_Rect screen{};
    if (SDL_strcmp(SDL_GetCurrentVideoDriver(), "offscreen") != 0 &&
        (SDL_GetDisplayBounds(0, &screen) != 0 || screen.w < 2 * width)) {
        state.SkipWithError("needs a display 1280 pixels wide, for two windows side by side");
        return;
    }
    SDL_SetWindowPosition(bare.window, width, 0);
    SDL_GL_MakeCurrent(host_window, host_context);

    // Each open frame against the bare program drawing the strips that frame
    // inks, in the same round.
    struct Frame {
        const char* name;
        size_t lines;
        bool open;
        TextLines buffer;
        std::vector<bench::BareGl::Strip> strips;
        std::vector<double> over_bare, over_30, bare_strips;
    };
    Frame frames[] = {{"30", 30, true, {}, {}, {}, {}, {}},      {"60", 60, true, {}, {}, {}, {}, {}},
                      {"1M", 1000000, true, {}, {}, {}, {}, {}}, {"empty", 0, true, {}, {}, {}, {}, {}},
                      {"closed", 0, false, {}, {}, {}, {}, {}},  {"typical", 30, true, {}, {}, {}, {}, {}}};
    Frame& typical = frames[std::size(frames) - 1];
    for (Frame& f : frames)
        f.buffer = consoleLines(&f == &typical ? 0 : f.lines);
    for (const std::string& line : typicalLines())
        typical.buffer.push_back(line);
    for (Frame& f : frames) {
        if (!f.open || f.lines == 0)
            continue;
        const int32_t scroll = scrollFor(f.lines);
        f.strips = inkedStrips(shownLines(f.buffer, scroll), scroll > 0);
        if (f.strips.size() < 3) { // the title, the input line and a line at least
            state.SkipWithError("a console frame inked too little to measure");
            return;
        }
    }
    constexpr int block = 16;
    auto seconds = [](auto frame) {
        const double start = now();
        for (int i = 0; i < block; ++i)
            frame();
        return (now() - start) / block;
    };
    std::vector<double> frame30, bare_text;
    // The bare program's blocks, in seconds a frame: the floor, the 30 full
    // lines, then each open frame's strips. A frame first, not timed: the first
    // frame after a switch of context pays for the switch, which the host
    // never makes.
    auto bareBlocks = [&] {
        SDL_GL_MakeCurrent(bare.window, bare.context);
        bare.frame();
        std::vector<double> took{seconds([] { bare.frame(); }), seconds([] { bare.textFrame(); })};
        for (Frame& f : frames)
            if (!f.strips.empty())
                took.push_back(seconds([&f] { bare.textFrame(f.strips); }));
        return took;
    };
    size_t round = 0;
    for (auto _ : state) {
        // The bare blocks before and after the host's, averaged: a machine
        // whose speed drifts through the round weighs on both sides alike.
        const std::vector<double> before = bareBlocks();
        SDL_GL_MakeCurrent(host_window, host_context);
        hostFrame(); // untimed, as the bare program's first
        // Each round starts at the next frame, so that none is always the one
        // drawn first after the switch.
        std::vector<double> host(std::size(frames));
        const size_t first = round++ % std::size(frames);
        for (size_t j = 0; j < std::size(frames); ++j) {
            const size_t k = (first + j) % std::size(frames);
            Frame& f = frames[k];
            console_buffer.swap(f.buffer);
            scroll_offset = scrollFor(f.lines);
            console_visible = f.open;
            host[k] = seconds(hostFrame);
            console_buffer.swap(f.buffer);
        }
        const std::vector<double> after = bareBlocks();
        SDL_GL_MakeCurrent(host_window, host_context);
        auto bareFrame = [&](size_t i) { return (before[i] + after[i]) / 2; };
        const double floor = bareFrame(0);
        bare_text.push_back(bareFrame(1) / floor);
        size_t next_strips = 2;
        const double thirty = host[0];
        for (size_t i = 0; i < std::size(frames); ++i) {
            Frame& f = frames[i];
            if (!f.strips.empty())
                f.bare_strips.push_back(bareFrame(next_strips++) / floor);
            f.over_bare.push_back(host[i] / floor);
            f.over_30.push_back(host[i] / thirty);
        }
        console_visible = true;
        frame30.push_back(thirty);
    }
    state.counters["frame30_us"] = median(frame30) * 1e6;
    state.counters["bare_text_over_bare"] = median(bare_text);
    for (const Frame& f : frames) {
        state.counters[std::string(f.name) + "_over_bare"] = median(f.over_bare);
        if (f.strips.empty())
            continue;
        // The host over the bare program drawing the same strips, per round.
        std::vector<double> over_text;
        for (size_t i = 0; i < f.over_bare.size(); ++i)
            over_text.push_back(f.over_bare[i] / f.bare_strips[i]);
        state.counters[std::string(f.name) + "_over_bare_text"] = median(over_text);
        state.counters[std::string("bare_") + f.name + "_over_bare"] = median(f.bare_strips);
        state.counters[std::string(f.name) + "_strips"] = static_cast<double>(f.strips.size());
    }
    state.counters["60_over_30"] = median(frames[1].over_30);
    state.counters["1M_over_30"] = median(frames[2].over_30);
}

// From a key press reaching the window's event queue to the keyboard handler's
// call, through the real message pump and main loop. Each press comes at a
// different point of the tick, so the worst case is the longest of them.
double pressed_at = 0;
double handled_at = 0;
void timingHandler(const DIDEVICEOBJECTDATA* event) {
    if ((event->dwData & 0x80) != 0 && handled_at == 0)
        handled_at = now();
}

void KeyToHandler(benchmark::State& state) {
    if (!hostReady()) {
        state.SkipWithError("no device");
        return;
    }
    console_buffer.assign(30, std::string(79, 'x'));
    scroll_offset = 0;
    const InputRoutine held = keyboard_hook;
    keyboard_hook = timingHandler;
    std::vector<double> latencies;
    double frame_total = 0, longest_frame = 0;
    int frames = 0;
    int phase = 0;
    auto timedFrame = [&] {
        const double start = now();
        pumpMessages();
        drawFrame();
        const double took = now() - start;
        frame_total += took;
        longest_frame = std::max(longest_frame, took);
        ++frames;
    };
    for (auto _ : state) {
        // Frames first, for a different time after the last tick each time (0
        // to 40 ms, in steps of 1.3), so presses land all over the tick.
        const double wait_until = now() + (phase * 1.3 / 1000.0 - static_cast<int>(phase * 1.3 / 40) * 0.040);
        do
            timedFrame();
        while (now() < wait_until);
        ++phase;
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.scancode = SDL_SCANCODE_A;
        handled_at = 0;
        pressed_at = now();
        SDL_PushEvent(&event);
        while (handled_at == 0 && now() - pressed_at < 2)
            timedFrame();
        if (handled_at == 0) {
            state.SkipWithError("the key never reached the handler (has the window the focus?)");
            break;
        }
        latencies.push_back(handled_at - pressed_at);
        state.SetIterationTime(handled_at - pressed_at);
        event.type = SDL_KEYUP;
        event.key.state = SDL_RELEASED;
        SDL_PushEvent(&event);
    }
    keyboard_hook = held;
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    const double frame = frames > 0 ? frame_total / frames : 0;
    state.counters["max_ms"] = latencies.back() * 1000;
    state.counters["median_ms"] = latencies[latencies.size() / 2] * 1000;
    state.counters["frame_ms"] = frame * 1000;
    state.counters["longest_frame_ms"] = longest_frame * 1000;
    // The bound: one tick period plus one frame (the longest one seen).
    state.counters["bound_ms"] = (1.0 / 30 + longest_frame) * 1000;
}

// The same frame with the console closed: the device's own floor.
void ClosedConsoleFrame(benchmark::State& state) {
    if (!hostReady()) {
        state.SkipWithError("no device");
        return;
    }
    console_visible = false;
    for (auto _ : state)
        hostFrame();
    console_visible = true;
}

BENCHMARK(BareFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(ClosedConsoleFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(ConsoleFrame)->Arg(30)->Arg(60)->Arg(1000000)->Unit(benchmark::kMicrosecond);
// Before Interleaved: the bare program's window takes the focus from the host's.
BENCHMARK(KeyToHandler)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(Interleaved)->Iterations(60)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
