// The main loop and its two clocks.
//
// `Mainloop` pumps the window messages and, whenever none is waiting and the
// window is active, draws one frame: the frame clock measures the time between
// frames, the tick counter runs 30 fixed ticks a second (each delivers the
// buffered input, then calls the module's `tick`), and the frame is drawn in the
// layers "main", "hud" and "console". It returns on the quit message, or at once
// when there is no device.
//
// The frame clock reads the run clock (platform/clock.h): the real clock,
// unless a fixed frame rate, a recording or a replay holds it at each frame's
// reading (app/deterministic_run.h).
//
// Both clocks count whole milliseconds and whole ticks in 64-bit integers, so
// they stay exact however long the program runs. The 32-bit floats that modules,
// the overlay and the camera read are derived from them at every frame, never
// accumulated: a float of seconds can no longer hold a 30th of a second once
// the run passes 2^20 seconds (12 days).
#pragma once

#include <cstdint>
#include <memory>

#include "console/overlay.h"

// The frame clock: `drawFrame` sets all four at the start of every frame and
// nothing else writes them. The tick counter reads `current_milliseconds`; the
// overlay and the camera read `frame_time` through their view of it
// (console/overlay.h); `current_time` and `previous_time` are read only by the
// tests.
struct FrameClock {
    int64_t current_milliseconds = 0; // elapsedMilliseconds() at the start of the latest frame
    float current_time = 0;           // current_milliseconds in seconds, narrowed to float
    float previous_time = 0;          // current_time of the frame before
    float frame_time = 0;             // seconds from the frame before, exact to the millisecond
};
extern FrameClock frame_clock;
extern bool window_active;       // set by the window procedure; frames run only while set
extern int64_t presented_frames; // frames drawn and presented since start

// The console variables `maxfps` and `vsync` (app/builtin_commands.cpp), whose
// first values come from the options --max-fps and --vsync. `max_fps` above 0
// caps the frames a second: the loop sleeps until the next frame is due, while
// ticks keep their own schedule; 0 or less leaves the loop uncapped. `vsync`
// makes presentation wait for the display (graphics/direct3d.h).
extern int32_t max_fps;
extern bool vsync;

// The schedule of a capped frame rate, in counts of the performance counter
// (platform/clock.h). With a cap of `rate` frames a second, the n-th frame
// after the schedule's start is due at start + n / rate seconds, counted
// exactly, so the rate holds however long the program runs. The schedule
// starts again at the next frame when the cap changes, and when a frame comes
// a whole period or more after it was due (a slow frame, a stall), so that no
// burst of frames makes up for lost time.
class FramePacer {
public:
    // When the next frame may start, given the cap and the counter now: `now`
    // itself when there is no cap (0 or less) or the schedule starts again.
    int64_t due(int32_t rate, int64_t now);
    // The frame that was due has started.
    void frameStarted() { ++frames; }

private:
    void restart(int32_t rate, int64_t now);

    int32_t rate = 0;
    int64_t frequency = 1;
    int64_t start = 0;
    int64_t frames = 0; // started since `start`
};

// Whole milliseconds since the clock's first reading, rounded toward zero. The
// first reading happens during static initialisation, so zero is program start.
int64_t elapsedMilliseconds();
// elapsedMilliseconds() in seconds.
double elapsedSeconds();

class TicsCounter {
public:
    static constexpr int64_t ticks_per_second = 30;

    TicsCounter();
    // Runs every tick that is due: each reads the buffered input into the handler
    // slots and calls the module's tick entry. No upper bound per call.
    void update();
    // Resuming restarts the tick clock at a fresh reading, so the paused time
    // gives no burst of catch-up ticks.
    void setPaused(bool paused);

    bool paused = false;
    // The schedule: the n-th tick after `tickOrigin` lies at tickOrigin + n/30
    // seconds and is due once the frame clock is strictly past it.
    int64_t tickOrigin;   // milliseconds: the frame clock's at construction, a fresh reading at resumption
    int64_t ticksRun = 0; // ticks run since tickOrigin
};

// Created on the first active frame, deleted when the loop ends.
extern std::unique_ptr<TicsCounter> tics_counter;

// Host services entry 26. Before the counter exists the wish is remembered and
// the counter starts in that state.
void setTicsPaused(bool paused);

void Mainloop();

// One frame: the clocks, the due ticks, then the layers "main" (the module's
// frame entry through the host camera), "hud" (screen space) and "console" (the
// overlay), and presentation.
void drawFrame();
