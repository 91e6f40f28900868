// A module whose tick dies of a fatal signal when told: `crash segv` (a null
// pointer read), `crash bus` (a mapped page past the end of its file), `crash
// fpe` (an integer division by zero), `crash ill` (an undefined instruction).
#include <cstdio>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include <orven/orven_module.h>

namespace {

HostServices host;
std::string fault; // the fault the next tick makes

// Volatile, so the compiler keeps the faulting reads however unused.
volatile int* volatile null_pointer = nullptr;
volatile int zero = 0;
volatile int sink = 0;

void busError() {
    FILE* file = std::tmpfile();
    if (file == nullptr || ftruncate(fileno(file), 4096) != 0)
        return;
    auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(file), 0));
    if (page == MAP_FAILED || ftruncate(fileno(file), 0) != 0)
        return;
    sink = page[0];
}

void tick() {
    if (fault == "segv") {
        sink = *null_pointer;
    } else if (fault == "bus") {
        busError();
    } else if (fault == "fpe") {
        sink = sink / zero; // a numerator unknown to the compiler: a real division
    } else if (fault == "ill") {
        __builtin_trap();
    }
    host.consolePrint(("crasher: " + fault + " did not end the program").c_str());
    fault.clear();
}

void crash(ArgList* args) {
    if (!args->empty())
        fault = (*args)[0];
}

void start() {
    host.registerCommand("crash", crash);
}

} // namespace

ModuleInterface establishInterface(HostServices* services) {
    host = *services;
    ModuleInterface module{};
    module.start = start;
    module.tick = tick;
    return module;
}
