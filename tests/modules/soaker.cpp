// The module of the soak test (tests/blackbox/test_soak.py): it keeps the host's
// console, variables, text and audio busy for as long as it is loaded.
//   start   registers its commands and a variable of each type, prints
//           "soaker started", starts the song "soak_song.wav"
//   tick    registers and removes a command and a variable of its own; every
//           15th tick prints "soaker tick <n>" and plays "soak.wav"
//   frame   draws its frame count with the console font
//   stop    stops the song, removes all but one command and one variable (the
//           host takes away what is left), appends
//           "stop <frames> <ticks> <lines printed>" to "soaker.trace"
// Commands:
//   soak_print <n>   prints "soak line 1" to "soak line <n>"
//   soak_churn <n>   registers and removes n commands and n variables
//   soak_sound       plays "soak.wav"
//   soak_heap        prints "soak heap <bytes>", what the C library's allocator
//                    has handed out and not had back (0 under a sanitizer,
//                    whose allocator takes its place)
// Variables: soak_bool, soak_short, soak_int, soak_float, soak_string.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <malloc.h>

#include <orven/orven_module.h>

namespace {

HostServices host;
int frames = 0;
int ticks = 0;
int printed = 0;

bool soak_bool = false;
int16_t soak_short = 0;
int32_t soak_int = 0;
float soak_float = 0;
String soak_string;
// The churned variable's storage.
int32_t churned = 0;

void print(const std::string& line) {
    host.consolePrint(line.c_str());
    ++printed;
}

void nothing(ArgList*) {}

void churn(int times) {
    for (int i = 0; i < times; ++i) {
        host.registerCommand("soak_churned", nothing);
        host.registerInt("soak_churned", &churned);
        host.unregisterCommand("soak_churned");
        host.unregisterVariable("soak_churned");
    }
}

int count(const ArgList* args) {
    return args->empty() ? 1 : std::atoi((*args)[0].c_str());
}

void printCommand(ArgList* args) {
    for (int i = 1; i <= count(args); ++i)
        print("soak line " + std::to_string(i));
}

void churnCommand(ArgList* args) {
    churn(count(args));
}

void soundCommand(ArgList*) {
    host.playSound("soak.wav");
}

// Resident memory hides a leak for as long as the allocator has freed memory
// to hand out again; its own count does not.
void heapCommand(ArgList*) {
    const struct mallinfo2 heap = mallinfo2();
    print("soak heap " + std::to_string(heap.uordblks + heap.hblkhd));
}

const struct {
    const char* name;
    CommandHandler handler;
} commands[] = {{"soak_print", printCommand},
                {"soak_churn", churnCommand},
                {"soak_sound", soundCommand},
                {"soak_heap", heapCommand}};

void start() {
    for (const auto& command : commands)
        host.registerCommand(command.name, command.handler);
    host.registerBool("soak_bool", &soak_bool);
    host.registerShort("soak_short", &soak_short);
    host.registerInt("soak_int", &soak_int);
    host.registerFloat("soak_float", &soak_float);
    host.registerString("soak_string", &soak_string);
    print("soaker started");
    host.playSong("soak_song.wav");
}

void frame() {
    ++frames;
    host.drawText(("soaker frame " + std::to_string(frames)).c_str(), 20, 440, 0xFF80FF80u);
}

void tick() {
    churn(1);
    if (++ticks % 15 == 0) {
        print("soaker tick " + std::to_string(ticks));
        host.playSound("soak.wav");
    }
}

void stop() {
    host.stopSong();
    // soak_sound and soak_string are left for the host to remove.
    host.unregisterCommand("soak_print");
    host.unregisterCommand("soak_churn");
    host.unregisterCommand("soak_heap");
    for (const char* name : {"soak_bool", "soak_short", "soak_int", "soak_float"})
        host.unregisterVariable(name);
    if (std::FILE* trace = std::fopen("soaker.trace", "a")) {
        std::fprintf(trace, "stop %d %d %d\n", frames, ticks, printed);
        std::fclose(trace);
    }
}

} // namespace

extern "C" ORVEN_EXPORT ModuleInterface establishInterface(HostServices* services) {
    host = *services;
    ModuleInterface module{};
    module.start = start;
    module.frame = frame;
    module.tick = tick;
    module.stop = stop;
    return module;
}
