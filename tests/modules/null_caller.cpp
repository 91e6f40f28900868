// A module that passes null for every text and storage the host services take.
// Its command `call_nulls` makes each call in the table's order, then prints
// that every call returned.
#include <orven/orven_module.h>

namespace {

HostServices host;

void callNulls(ArgList*) {
    host.registerCommand(nullptr, callNulls);
    host.unregisterCommand(nullptr);
    host.registerBool(nullptr, nullptr);
    host.registerShort("null_short", nullptr);
    host.registerInt("null_int", nullptr);
    host.registerFloat("null_float", nullptr);
    host.registerString("null_string", nullptr);
    host.unregisterVariable(nullptr);
    host.consolePrint(nullptr);
    host.consoleExecute(nullptr);
    host.playFile(nullptr);
    const bool loaded = host.loadAudioFile(nullptr);
    host.playSound(nullptr);
    host.playSong(nullptr);
    host.drawText(nullptr, 10, 10, 0xFFFFFFFF);
    host.createLayer(nullptr, 0, 0, 1, 1, 0, 1);
    host.selectLayer(nullptr);
    host.destroyLayer(nullptr);
    host.consolePrint(loaded ? "null_caller: loadAudioFile said true" : "null_caller: every call returned");
}

void start() {
    host.registerCommand("call_nulls", callNulls);
}

} // namespace

ModuleInterface establishInterface(HostServices* services) {
    host = *services;
    ModuleInterface module{};
    module.start = start;
    return module;
}
