// The live loop's game (tests/blackbox/test_live.py): one source built as
// several versions of the same game, as a programmer's edits make them.
//   live_version        prints "live_game version <LIVE_VERSION>"
//   live_count          prints "live_game starts <n>": how many times its kept
//                       memory block has seen a start (LIVE_BLOCK_SIZE bytes)
// It registers one console variable of each type (live_bool, live_short,
// live_int, live_float, live_string; live_int is a float with LIVE_INT_IS_FLOAT)
// and, with LIVE_CRASH, dereferences null in its third tick; with
// LIVE_HOST_FAULT, hands consolePrint a bad pointer in its third tick, so the
// fault comes in the host's code; with LIVE_START_THROWS, throws from start.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include <orven/orven_module.h>

#ifndef LIVE_VERSION
#define LIVE_VERSION 1
#endif
#ifndef LIVE_BLOCK_SIZE
#define LIVE_BLOCK_SIZE 64
#endif

namespace {

HostServices host;
HostExtensions extensions{};

bool live_bool = false;
int16_t live_short = 0;
#ifdef LIVE_INT_IS_FLOAT
float live_int = 0;
#else
int32_t live_int = 0;
#endif
float live_float = 0;
String live_string;
int ticks = 0;

struct Kept {
    uint32_t starts;
};
Kept* kept = nullptr;

void print(const std::string& line) {
    host.consolePrint(line.c_str());
}

void versionCommand(ArgList*) {
    print("live_game version " + std::to_string(LIVE_VERSION));
}

void countCommand(ArgList*) {
    print("live_game starts " + std::to_string(kept != nullptr ? kept->starts : 0));
}

void start() {
#ifdef LIVE_START_THROWS
    throw std::runtime_error("no start today");
#endif
    void* block = extensions.keptMemory != nullptr ? extensions.keptMemory("live", LIVE_BLOCK_SIZE) : nullptr;
    kept = static_cast<Kept*>(block);
    if (kept != nullptr)
        ++kept->starts;
    host.registerCommand("live_version", versionCommand);
    host.registerCommand("live_count", countCommand);
    host.registerBool("live_bool", &live_bool);
    host.registerShort("live_short", &live_short);
#ifdef LIVE_INT_IS_FLOAT
    host.registerFloat("live_int", &live_int);
#else
    host.registerInt("live_int", &live_int);
#endif
    host.registerFloat("live_float", &live_float);
    host.registerString("live_string", &live_string);
    print("live_game version " + std::to_string(LIVE_VERSION) + " started");
}

void tick() {
    ++ticks;
#ifdef LIVE_CRASH
    if (ticks == 3) {
        volatile int* nothing = nullptr;
        *nothing = 1;
    }
#endif
#ifdef LIVE_HOST_FAULT
    if (ticks == 3)
        host.consolePrint(reinterpret_cast<const char*>(8));
#endif
}

} // namespace

extern "C" ORVEN_EXPORT void establishExtensions(const HostExtensions* offered) {
    std::memcpy(&extensions, offered, offered->size < sizeof extensions ? offered->size : sizeof extensions);
}

extern "C" ORVEN_EXPORT ModuleInterface establishInterface(HostServices* services) {
    host = *services;
    ModuleInterface module{};
    module.start = start;
    module.tick = tick;
    return module;
}
