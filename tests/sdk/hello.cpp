/*
 * Keeps a copy of the host's services so that start can print a greeting.
 */
#include <orven/orven_module.h>

static HostServices host;

static void start() {
    host.consolePrint("hello from the module");
}

extern "C" ORVEN_EXPORT ModuleInterface establishInterface(HostServices* services) {
    host = *services;
    ModuleInterface module{};
    module.start = start;
    return module;
}
