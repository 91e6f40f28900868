// A module that throws out of its entries. Its command `throw_now` throws a
// std::runtime_error, `thrower_alive` prints that the module still runs.
// Variants: THROW_IN_START throws a std::runtime_error from start after
// registering the commands; THROW_IN_ESTABLISH throws an int from
// establishInterface; THROW_IN_FRAME and THROW_IN_STOP throw a
// std::runtime_error from every frame, from stop.
#include <stdexcept>

#include <orven/orven_module.h>

namespace {

HostServices host;

void throwNow(ArgList*) {
    throw std::runtime_error("thrown from a command");
}

void alive(ArgList*) {
    host.consolePrint("thrower: alive");
}

void start() {
    host.registerCommand("throw_now", throwNow);
    host.registerCommand("thrower_alive", alive);
#ifdef THROW_IN_START
    throw std::runtime_error("thrown from start");
#endif
}

void stop() {
    host.unregisterCommand("throw_now");
    host.unregisterCommand("thrower_alive");
    host.consolePrint("thrower: stop");
#ifdef THROW_IN_STOP
    throw std::runtime_error("thrown from stop");
#endif
}

[[maybe_unused]] void frame() {
    throw std::runtime_error("thrown from frame");
}

} // namespace

ModuleInterface establishInterface(HostServices* services) {
    host = *services;
#ifdef THROW_IN_ESTABLISH
    throw 7;
#endif
    ModuleInterface module{};
    module.start = start;
    module.stop = stop;
#ifdef THROW_IN_FRAME
    module.frame = frame;
#endif
    return module;
}
