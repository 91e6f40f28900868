// A module that leaves its command `leftcmd` and its variables `leftvar` (int)
// and `leftstr` (String) registered when it is unloaded: the handler and the
// storage lie in the library, which is gone afterwards.
#include <string>

#include <orven/orven_module.h>

namespace {

HostServices host;
int32_t leftvar = 7;
String leftstr = "kept in the module";

void leftcmd(ArgList*) {
    host.consolePrint(("leftcmd ran: leftvar=" + std::to_string(leftvar) + " leftstr=" + leftstr).c_str());
}

void start() {
    host.registerCommand("leftcmd", leftcmd);
    host.registerInt("leftvar", &leftvar);
    host.registerString("leftstr", &leftstr);
}

} // namespace

ModuleInterface establishInterface(HostServices* services) {
    host = *services;
    ModuleInterface module{};
    module.start = start;
    return module;
}
