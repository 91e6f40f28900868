// The main loop and its two clocks.
//
// `Mainloop` pumps the window messages and, whenever none is waiting and the
// window is active, draws one frame: the frame clock measures the time between
// frames, the tick counter runs 30 fixed ticks a second (each delivers the
// buffered input, then calls the module's `tick`), and the frame is drawn in the
// layers "main", "hud" and "console". It returns on the quit message, or at once
// when there is no device.
#pragma once

#include <memory>

extern float current_time;  // elapsedSeconds() at the start of the latest frame
extern float previous_time; // current_time of the frame before
extern float frame_time;    // current_time - previous_time, seconds
extern bool window_active;  // set by the window procedure; frames run only while set

// Seconds since the clock's first reading, in whole milliseconds. The first
// reading happens during static initialisation, so zero is program start.
double elapsedSeconds();

class TicsCounter {
public:
    TicsCounter();
    // Runs every tick that is due: each reads the buffered input into the handler
    // slots and calls the module's tick entry. No upper bound per call.
    void update();
    // Resuming restarts the tick clock at a fresh reading, so the paused time
    // gives no burst of catch-up ticks.
    void setPaused(bool paused);

    float period = 1.0f / 30.0f;
    bool paused = false;
    float lastTick;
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
