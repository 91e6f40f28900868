#include "app/mainloop.h"

#include "console/overlay.h"
#include "graphics/camera.h"
#include "graphics/direct3d.h"
#include "graphics/layers.h"
#include "graphics/matrix.h"
#include "input/input.h"
#include "log/boot_log.h"
#include "modules/module_host.h"
#include "platform/clock.h"
#include "platform/window.h"

float current_time = 0;
float previous_time = 0;
float frame_time = 0;
bool window_active = false;

namespace {
bool pause_wanted = false; // a setTicsPaused that came before the counter
} // namespace

double elapsedSeconds() {
    static int64_t frequency = 0;
    static int64_t origin = 0;
    if (frequency == 0) {
        frequency = platform::performanceFrequency();
        origin = platform::performanceCounter();
    }
    const int64_t milliseconds = (platform::performanceCounter() - origin) * 1000 / frequency;
    return static_cast<double>(milliseconds) * 0.001;
}

TicsCounter::TicsCounter() : paused(pause_wanted), lastTick(current_time) {}

void TicsCounter::update() {
    if (paused)
        return;
    while (current_time > lastTick + period) {
        lastTick += period;
        readInput();
        callModule(module_interface.tick);
    }
}

void TicsCounter::setPaused(bool p) {
    paused = p;
    if (!p)
        lastTick = static_cast<float>(elapsedSeconds());
}

void setTicsPaused(bool paused) {
    pause_wanted = paused;
    if (tics_counter != nullptr)
        tics_counter->setPaused(paused);
}

void drawFrame() {
    previous_time = current_time;
    current_time = static_cast<float>(elapsedSeconds());
    frame_time = current_time - previous_time;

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
    callModule(module_interface.frame);

    // The plane z = 0 fills the "hud" layer: pixel (px, py) of a 640 by 480
    // screen lies at (px, -py, 0).
    selectLayer("hud");
    const D3DMATRIX hud_view = D3DXMatrixLookAtLH({320, -240, -240}, {320, -240, 0}, {0, 1, 0});
    const D3DMATRIX projection = mainProjection();
    device->SetTransform(D3DTS_VIEW, &hud_view);
    device->SetTransform(D3DTS_PROJECTION, &projection);

    selectLayer("console");
    drawConsole();

    endFrame();
}

void Mainloop() {
    if (device == nullptr)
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
            runNextFrameModuleRequests();
            drawFrame();
        }
    }

    tics_counter.reset();
    clearLayers();
}
