// A module that calls the host's sound and media services (entries 12 to 17)
// from console commands and prints what they return:
//   ac_load <file>   loadAudioFile       "ac_load <file>: true" or ": false"
//   ac_clear         clearAudioCache     "ac_clear: 0x<status>"
//   ac_sound <file>  playSound
//   ac_song <file>   playSong
//   ac_stop          stopSong            "ac_stop: 0x<status>"
//   ac_media <file>  playFile
#include <cstdio>
#include <string>

#include <orven/orven_module.h>

namespace {

HostServices host;

const char* first(const ArgList* args) {
    return args->empty() ? "" : (*args)[0].c_str();
}

void printStatus(const char* what, int32_t status) {
    char line[64];
    std::snprintf(line, sizeof line, "%s: 0x%X", what, static_cast<uint32_t>(status));
    host.consolePrint(line);
}

void load(ArgList* args) {
    const bool loaded = host.loadAudioFile(first(args));
    host.consolePrint(("ac_load " + std::string(first(args)) + (loaded ? ": true" : ": false")).c_str());
}
void clear(ArgList*) {
    printStatus("ac_clear", host.clearAudioCache());
}
void sound(ArgList* args) {
    host.playSound(first(args));
}
void song(ArgList* args) {
    host.playSong(first(args));
}
void stop(ArgList*) {
    printStatus("ac_stop", host.stopSong());
}
void media(ArgList* args) {
    host.playFile(first(args));
}

const struct {
    const char* name;
    CommandHandler handler;
} commands[] = {{"ac_load", load}, {"ac_clear", clear}, {"ac_sound", sound},
                {"ac_song", song}, {"ac_stop", stop},   {"ac_media", media}};

void start() {
    for (const auto& command : commands)
        host.registerCommand(command.name, command.handler);
}

void stopModule() {
    for (const auto& command : commands)
        host.unregisterCommand(command.name);
}

} // namespace

extern "C" ORVEN_EXPORT ModuleInterface establishInterface(HostServices* services) {
    host = *services;
    ModuleInterface module{};
    module.start = start;
    module.stop = stopModule;
    return module;
}
