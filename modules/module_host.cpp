#include "modules/module_host.h"

#include "console/console_buffer.h"

ModuleInterface module_interface{};
int module_call_depth = 0;

void runDeferredModuleRequests() {}

void loadModule(const char*) {}
void unloadModule() {}

void loadCommand(ArgList* args) {
    if (args->empty()) {
        consolePrint("load: Loads and executes an ORVEN DLL.");
        consolePrint("Usage: \"load <file>\"");
        return;
    }
    loadModule((*args)[0].c_str());
}

void unloadCommand(ArgList*) {
    unloadModule();
}
