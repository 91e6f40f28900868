// A module written to the published tables alone, without ORVEN's headers: it
// carries no interface version, and declares only what it uses.
#include <cstdint>

namespace {

// HostServices: 27 pointer-sized entries; entry 10 is consolePrint.
struct Services {
    void* entries[27];
};
// ModuleInterface: start, frame, tick, stop, keyboardHook, mouseHook.
struct Interface {
    void (*entries[6])();
};

void (*print)(const char* line) = nullptr;

void start() {
    print("bare module started");
}

} // namespace

extern "C" __attribute__((visibility("default"))) Interface establishInterface(Services* services) {
    print = reinterpret_cast<void (*)(const char*)>(services->entries[10]);
    Interface module{};
    module.entries[0] = start;
    return module;
}
