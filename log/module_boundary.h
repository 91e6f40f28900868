// The one way host code calls what may be the loaded module's code: its
// entries, the keyboard and mouse handler slots, command handlers.
//
// The layers below the module host (input's handler slots, the console's
// command registry) hold routines that may be a module's, yet know nothing of
// modules; they call them through `callModule`, which crosses
// `module_boundary`: the module host's callAcrossModuleBoundary
// (modules/module_host.h), set as a constant by the program's wiring
// (app/globals.cpp). A call into module code then runs inside its boundary (the
// running code record, the deferred loads and unloads, the exception reported),
// and a host routine is called straight through.
#pragma once

// Runs `run(closure)`, which calls `entry`, inside the boundary `entry` needs.
// False when module code threw.
using ModuleBoundary = bool (*)(void (*entry)(), void (*run)(void* closure), void* closure);
extern const ModuleBoundary module_boundary;

// Calls an entry or handler that may be the module's; nothing when it is null.
// False when the module's code threw.
template <typename... Params, typename... Args>
bool callModule(void (*entry)(Params...), Args&&... args) {
    if (entry == nullptr)
        return true;
    auto call = [&] { entry(static_cast<Args&&>(args)...); };
    return module_boundary(
        reinterpret_cast<void (*)()>(entry),
        [](void* closure) { (*static_cast<decltype(call)*>(closure))(); }, &call);
}
