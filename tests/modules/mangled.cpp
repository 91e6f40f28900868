// A module whose entry point lost its C name: declared as an overload of the
// SDK's (it takes a reference), it is exported under the C++ compiler's
// mangled name, and no establishInterface is there to be found.
#include <orven/orven_module.h>

ORVEN_EXPORT ModuleInterface establishInterface(HostServices& services) {
    services.consolePrint("mangled: establishInterface ran");
    return ModuleInterface{};
}
