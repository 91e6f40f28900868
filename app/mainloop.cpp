#include "app/mainloop.h"

#include "app/deterministic_run.h"
#include "app/options.h"
#include "console/overlay.h"
#include "graphics/camera.h"
#include "graphics/direct3d.h"
#include "graphics/layers.h"
#include "input/keyboard_mouse.h"
#include "log/boot_log.h"
#include "modules/module_host.h"
#include "modules/module_watch.h"
#include "orven/matrix.h"
#include "platform/clock.h"
#include "platform/media_player.h"
#include "platform/window_system.h"

FrameClock frame_clock;
bool window_active = false;
int64_t presented_frames = 0;
int32_t max_fps = 0;
bool vsync = false;

namespace {
bool pause_wanted = false; // a setTicsPaused that came before the counter
FramePacer frame_pacer;

double seconds(int64_t milliseconds) {
    return static_cast<double>(milliseconds) * 0.001;
}
} // namespace

int64_t elapsedMilliseconds() {
    return platform::runMilliseconds();
}

namespace {
// The clock's first reading, during static initialisation: zero is program start.
[[maybe_unused]] const int64_t clock_start = elapsedMilliseconds();
} // namespace

double elapsedSeconds() {
    return seconds(elapsedMilliseconds());
}

TicsCounter::TicsCounter() : paused(pause_wanted), tickOrigin(frame_clock.current_milliseconds) {}

void TicsCounter::update() {
    if (paused)
        return;
    // Tick n is at tickOrigin + n * 1000/30 ms, compared in thirtieths of a millisecond.
    while ((frame_clock.current_milliseconds - tickOrigin) * ticks_per_second > (ticksRun + 1) * 1000) {
        ++ticksRun;
        tickInput();
        callModule(module_host.module_interface.tick);
    }
}

void TicsCounter::setPaused(bool p) {
    paused = p;
    if (!p) {
        tickOrigin = elapsedMilliseconds();
        ticksRun = 0;
    }
}

void setTicsPaused(bool paused) {
    pause_wanted = paused;
    if (tics_counter != nullptr)
        tics_counter->setPaused(paused);
}

void FramePacer::restart(int32_t new_rate, int64_t now) {
    rate = new_rate;
    frequency = platform::performanceFrequency();
    start = now;
    frames = 0;
}

int64_t FramePacer::due(int32_t wanted, int64_t now) {
    if (wanted <= 0) {
        rate = 0;
        return now;
    }
    if (wanted != rate)
        restart(wanted, now);
    // frames / rate seconds, in whole seconds and the rest, so the product
    // cannot overflow.
    const int64_t at = start + frames / rate * frequency + frames % rate * frequency / rate;
    if (now - at >= frequency / rate) {
        restart(rate, now);
        return now;
    }
    return at;
}

void drawFrame() {
    double held_frame_seconds = 0;
    const bool held = holdFrameClock(held_frame_seconds);
    const int64_t now = elapsedMilliseconds();
    frame_clock.frame_time =
        static_cast<float>(held ? held_frame_seconds : seconds(now - frame_clock.current_milliseconds));
    frame_clock.current_milliseconds = now;
    frame_clock.previous_time = frame_clock.current_time;
    frame_clock.current_time = static_cast<float>(seconds(now));

    if (tics_counter == nullptr) {
        boot_log << "Creating Tics counter" << logEnd;
        tics_counter = std::make_unique<TicsCounter>();
    } else {
        tics_counter->update();
    }

    beginFrame();
    beginScene();
    applyCameraTransforms();

    selectLayer("main");
    callModule(module_host.module_interface.frame);

    // The plane z = 0 fills the "hud" layer: pixel (px, py) of a 640 by 480
    // screen lies at (px, -py, 0).
    selectLayer("hud");
    const D3DMATRIX hud_view = D3DXMatrixLookAtLH({320, -240, -240}, {320, -240, 0}, {0, 1, 0});
    const D3DMATRIX projection = mainProjection();
    rendering.device->SetTransform(D3DTS_VIEW, &hud_view);
    rendering.device->SetTransform(D3DTS_PROJECTION, &projection);

    selectLayer("console");
    drawConsole();

    endFrame();
}

void Mainloop() {
    if (rendering.device == nullptr)
        return;
    boot_log << "Mainloop()" << logEnd;

    createLayer("main", 0, 0, 1, 1, 0, 1);
    createLayer("hud", 0, 0, 1, 1, 0, 0);
    createLayer("console", 0, 0, 1, 1, 0, 1);

    for (;;) {
        if (platform::peekMessage()) {
            const Message message = platform::getMessage();
            if (message.message == WM_QUIT)
                break;
            platform::dispatchMessage(message);
        } else if (window_active) {
            const int64_t now = platform::performanceCounter();
            const int64_t due = frame_pacer.due(frameCap(max_fps), now);
            if (now < due) {
                // The frame cap: asleep until the frame is due, then the
                // messages that came meanwhile before it.
                platform::sleepUntil(due);
                continue;
            }
            frame_pacer.frameStarted();
            setVerticalSync(vsync);
            // The safe point: no module code runs, so a line from a tool and
            // a reload of the watched module may load and unload.
            runNextFrameModuleRequests();
            safePointLines();
            serviceModuleWatch();
            drawFrame();
            ++presented_frames;
            frameEnded();
            // --frames: the frame limit ends the loop as `quit` does.
            if (presented_frames == run_options.frames)
                platform::postQuitMessage(0);
            // The media framework comes up beside the frames once the first is
            // shown: loaded beside the start-up, its libraries would hold that
            // frame up (their mapping and the main thread's page faults wait on
            // each other). A file played before then brings it up itself. A run
            // that ends with its first frame does not start it: the exit would
            // wait for it.
            else if (presented_frames == 1)
                platform::prepareMediaPlayer();
        }
    }

    tics_counter.reset();
    clearLayers();
}
