// Game modules: at most one loaded at a time.
#pragma once

#include "modules/orven_module.h"

// The host's copy of the loaded module's entry points; all null without a module.
extern ModuleInterface module_interface;

// How deep the host is inside calls into the module's code.
extern int module_call_depth;

// Carries out a load or unload that the module asked for while its code ran.
void runDeferredModuleRequests();

// Calls one of the module's entries or handlers, or nothing when it is null. A
// `load` or `unload` the module asks for meanwhile would release the code that is
// running, so it waits until the outermost such call has returned.
template <typename... Params, typename... Args>
void callModule(void (*entry)(Params...), Args&&... args) {
    if (entry == nullptr)
        return;
    ++module_call_depth;
    entry(static_cast<Args&&>(args)...);
    --module_call_depth;
    if (module_call_depth == 0)
        runDeferredModuleRequests();
}

void loadModule(const char* path);
void unloadModule();

void loadCommand(ArgList* args);
void unloadCommand(ArgList* args);
