// The module of the clock tests (tests/blackbox/test_clock.py). At every frame
// it writes one line to "clock.trace" in the current directory:
//   frame <now> <ticks> <frame_time>
// <now>: CLOCK_MONOTONIC at the frame entry, in nanoseconds (the clock the host
// counts its own time on); <ticks>: the tick entries run so far; <frame_time>:
// the host's frame_time of the frame before. A module reads frame_time only
// through what it moves: each frame puts the host camera at the origin and
// moves it right with the right button held, which moves it by frame_time; the
// next frame's view transform, built from that pose, gives it back.
//
// The mouse hook takes the device's own events away from the camera, so that
// nothing else moves it.
#include <cstdio>
#include <ctime>

#include <orven/orven_module.h>

namespace {

HostServices host;
std::FILE* trace = nullptr;
long ticks = 0;
long frames = 0;

const DIDEVICEOBJECTDATA right_button_down{13, 0x80, 0, 0, 0};
const DIDEVICEOBJECTDATA one_to_the_right{0, 1, 0, 0, 0};

void start() {
    trace = std::fopen("clock.trace", "w");
    if (trace != nullptr)
        std::setvbuf(trace, nullptr, _IOLBF, 0);
    host.cameraMouseHandler(&right_button_down);
}

void frame() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    D3DMATRIX view{};
    host.device->GetTransform(D3DTS_VIEW, &view);
    // At the origin, looking along +z, the view's translation row is minus the camera's position.
    if (frames++ > 0 && trace != nullptr)
        std::fprintf(trace, "frame %lld %ld %.9g\n",
                     static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec, ticks,
                     static_cast<double>(-view.m[3][0]));
    host.setCamera({0, 0, 0}, {0, 0, 0});
    host.cameraMouseHandler(&one_to_the_right);
}

void tick() {
    ++ticks;
}

void stop() {
    if (trace != nullptr)
        std::fclose(trace);
    trace = nullptr;
}

void ignoreMouse(const DIDEVICEOBJECTDATA*) {}

} // namespace

extern "C" ORVEN_EXPORT ModuleInterface establishInterface(HostServices* services) {
    host = *services;
    ModuleInterface module{};
    module.start = start;
    module.frame = frame;
    module.tick = tick;
    module.stop = stop;
    module.mouseHook = ignoreMouse;
    return module;
}
