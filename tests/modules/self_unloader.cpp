// A module that asks for its own unload while its code runs: from the handler of
// its command `selfunload`, or (built with UNLOAD_IN_START) from its start entry.
// Each goes on using its own code and data after asking, which is only safe when
// the host waits until the module has returned.
#include <string>

#include <orven/orven_module.h>

namespace {

HostServices host;
std::string goes_on = "self_unloader: still running after asking for unload";

void selfunload(ArgList*) {
    host.consoleExecute("unload");
    host.consolePrint(goes_on.c_str());
}

void start() {
    host.registerCommand("selfunload", selfunload);
#ifdef UNLOAD_IN_START
    host.consoleExecute("unload");
    host.consolePrint(goes_on.c_str());
#endif
}

void stop() {
    host.unregisterCommand("selfunload");
    host.consolePrint("self_unloader: stop");
}

} // namespace

ModuleInterface establishInterface(HostServices* services) {
    host = *services;
    ModuleInterface module{};
    module.start = start;
    module.stop = stop;
    return module;
}
