// A module whose start asks for a load again at once: of itself (built with
// LOADS "self_loader.so"), or, after an unload, of a partner that does the same
// back (the ping and pong variants). Each asks anew on every load, for ever; the
// host carries out one round a frame. On its first frame after each load it
// dumps the console to "<LOADS>.frame", so a test sees that frames are drawn.
#include <string>

#include <orven/orven_module.h>

namespace {

HostServices host;
bool framed = false;

void start() {
#ifdef UNLOAD_FIRST
    host.consoleExecute("unload");
#endif
    host.consoleExecute("load " LOADS);
}

void frame() {
    if (framed)
        return;
    framed = true;
    host.consoleExecute("dumpconsole " LOADS ".frame");
}

} // namespace

ModuleInterface establishInterface(HostServices* services) {
    host = *services;
    ModuleInterface module{};
    module.start = start;
    module.frame = frame;
    return module;
}
