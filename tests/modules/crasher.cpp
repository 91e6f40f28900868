// A module whose tick dies of a fatal signal when told: `crash segv` (a null
// pointer read), `crash bus` (a mapped page past the end of its file), `crash
// fpe` (an integer division by zero), `crash ill` (an undefined instruction),
// `crash stack` (a recursion without end that overflows the stack). `crash hang`
// makes the tick loop without end instead, after writing "hang.flag" in the
// current directory. The command `nest` runs itself through consoleExecute
// until the host refuses the next level, then prints how deep it went.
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

// Each level keeps a frame of its own: the volatile array and the call through
// a volatile pointer leave the compiler nothing to fold.
void recurse(int depth);
void (*volatile recurse_again)(int) = recurse;
void recurse(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    recurse_again(depth + 1);
    sink = frame[0]; // after the call, so that it is no tail call
}

void hang() {
    if (FILE* flag = std::fopen("hang.flag", "w"))
        std::fclose(flag);
    for (;;)
        sink = sink + 1;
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
    } else if (fault == "stack") {
        recurse(1);
    } else if (fault == "hang") {
        hang();
    }
    host.consolePrint(("crasher: " + fault + " did not end the program").c_str());
    fault.clear();
}

void crash(ArgList* args) {
    if (!args->empty())
        fault = (*args)[0];
}

int nest_depth = 0;
int deepest = 0;

void nest(ArgList*) {
    deepest = ++nest_depth;
    host.consoleExecute("nest");
    if (--nest_depth == 0)
        host.consolePrint(("crasher: nest ran " + std::to_string(deepest) + " deep").c_str());
}

void start() {
    host.registerCommand("crash", crash);
    host.registerCommand("nest", nest);
}

} // namespace

ModuleInterface establishInterface(HostServices* services) {
    host = *services;
    ModuleInterface module{};
    module.start = start;
    module.tick = tick;
    return module;
}
