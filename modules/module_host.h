// Game modules: loading, unloading, and every call into a module's code.
//
// At most one module is loaded. `loadModule` first unloads, then loads the
// library, calls its `establishInterface` with a fresh HostServices table
// (modules/host_services.h), keeps the ModuleInterface returned, gives the module
// the keyboard (closing the console) and the mouse when it has hooks for them,
// and calls its start entry. `unloadModule` calls stop, takes away the commands
// and variables the module left registered, releases the library, gives the
// keyboard to the console and the mouse to the camera, and resets `resdirectory`
// to the start directory. Both print their results and log them.
//
// Callers: the `load` and `unload` commands, start-up's command line (load) and
// Cleanup (unload), all on the program's one thread.
//
// Module code is reached only through `callModule` (entries, hooks, command
// handlers) and the loader itself. A `load` or `unload` that the module asks for
// while its code runs would release that code under it, so the request waits
// and is carried out, with the usual messages, once the outermost call into the
// module (or the load or unload in progress) has returned.
#pragma once

#include <string>
#include <vector>

#include "orven/orven_module.h"

// The host's copy of the loaded module's entry points; all null without a module.
extern ModuleInterface module_interface;

// How deep the host is inside the module's code; a load or unload in progress
// counts as one level.
extern int module_call_depth;

// A load (with its path) or an unload that waits for the module's code to return.
struct ModuleRequest {
    bool load;
    std::string path;
};
extern std::vector<ModuleRequest> module_requests;

// Whether `entry` is the loaded module's: one of its six entries or a command
// handler it registered.
bool isModuleCode(void (*entry)());

// Carries out the waiting requests, oldest first.
void runDeferredModuleRequests();

// Calls an entry or handler that may be the module's; nothing when it is null.
// Host routines (the console's key handler, the camera's mouse handler, built-in
// commands) are called straight through.
template <typename... Params, typename... Args>
void callModule(void (*entry)(Params...), Args&&... args) {
    if (entry == nullptr)
        return;
    if (!isModuleCode(reinterpret_cast<void (*)()>(entry))) {
        entry(static_cast<Args&&>(args)...);
        return;
    }
    ++module_call_depth;
    entry(static_cast<Args&&>(args)...);
    --module_call_depth;
    if (module_call_depth == 0)
        runDeferredModuleRequests();
}

// `path` goes to the platform's library loader unchanged (not behind
// `resdirectory`).
void loadModule(const char* path);
void unloadModule();

// Set by Cleanup before its last unloadModule: a load asked for from then on (by
// the module's stop entry) is not carried out, since nothing would ever stop
// that module.
extern bool module_loading_ended;

void loadCommand(ArgList* args);
void unloadCommand(ArgList* args);
