#include "app/mainloop.h"

#include "graphics/direct3d.h"
#include "input/input.h"
#include "log/boot_log.h"
#include "modules/module_host.h"
#include "platform/clock.h"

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

void Mainloop() {
    if (device == nullptr)
        return;
    boot_log << "Mainloop()" << logEnd;
}
