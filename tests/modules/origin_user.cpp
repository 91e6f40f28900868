// A module that needs a library of its own, found in "origin/" beside the
// module's file through its $ORIGIN search path; start prints the library's text.
#include <orven/orven_module.h>

extern "C" const char* originHelperText();

namespace {

HostServices host;

void start() {
    host.consolePrint(originHelperText());
}

} // namespace

ModuleInterface establishInterface(HostServices* services) {
    host = *services;
    ModuleInterface module{};
    module.start = start;
    return module;
}
