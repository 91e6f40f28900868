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
// Callers: the `load`, `unload` and `reload` commands, start-up's command line
// (load), the live loop's watch (modules/module_watch.h) and Cleanup (unload),
// all on the program's one thread.
//
// Module code is reached only through `callModule` (entries, hooks, command
// handlers; log/module_boundary.h) and the loader itself (establishInterface),
// and every such call crosses one boundary, `ModuleCall`. It records the module
// and entry that run for the fatal-signal handler (log/running_code.h), and
// catches what the module throws: the exception is printed and logged with the
// module's file name and the entry, and the host goes on. A module whose
// establishInterface or start threw is not kept: it is released at once,
// without its stop, and the throw goes to stderr too. A throw from
// frame, tick or a hook is reported the first time only for each load, since
// those run many times a second.
//
// While the system's loader runs a module's static constructors, the running
// code record names it as being loaded; at release, the addresses it occupied
// are recorded, so a fault in code that a thread it left running still runs
// names it too (log/running_code.h).
//
// The live loop: while `module_watch` is on, the copy a reload replaces stays
// mapped, stopped, until the next reload or unload. When the new copy faults
// in its own code during one of its entries (the fatal-signal handler offers
// the fault to the module host, which takes it back to the boundary through
// platform::runRecoverably), throws from start or does not load, it goes
// without its stop and the previous copy starts again, with its variables'
// values. A fault anywhere else ends the program as ever.
//
// A `load` or `unload` that the module asks for while its code runs would
// release that code under it, so the request waits and is carried out, with the
// usual messages, once the outermost call into the module (or the load or
// unload in progress) has returned. Requests that module code makes while
// waiting requests are being carried out (a module that loads itself in its
// start) wait for the next frame, so frames, window messages and quit go on.
#pragma once

#include <string>
#include <vector>

#include "log/module_boundary.h"
#include "log/running_code.h"
#include "orven/orven_module.h"

// The host's copy of the loaded module's entry points; all null without a module.
extern ModuleInterface module_interface;

// How deep the host is inside the module's code; a load or unload in progress
// counts as one level.
extern int module_call_depth;

// A load (with its path), a reload, an unload or the live loop's way back to
// the previous copy, waiting for the module's code to return.
struct ModuleRequest {
    enum Kind { load, unload, reload, roll_back } kind;
    std::string path; // of a load
};
extern std::vector<ModuleRequest> module_requests;

// Which of the loaded module's code `entry` is: "start", "frame", "tick",
// "stop", "keyboardHook", "mouseHook", or "command" for a command handler it
// registered; null for host code.
const char* moduleEntryName(void (*entry)());

// Carries out the waiting requests, oldest first.
void runDeferredModuleRequests();
// Carries out the requests that wait for the next frame; the main loop calls it
// once a frame, outside module code.
void runNextFrameModuleRequests();
extern std::vector<ModuleRequest> next_frame_module_requests;

// The boundary of one call into the loaded module's `entry` (a string literal):
// while it lives the host is one level deeper in module code and the running
// code record names the module and entry. At the outermost level its end
// carries out the requests the module made meanwhile.
class ModuleCall {
public:
    explicit ModuleCall(const char* entry);
    ~ModuleCall();
    ModuleCall(const ModuleCall&) = delete;
    ModuleCall& operator=(const ModuleCall&) = delete;

    // Reports the exception being handled; called from a catch block.
    void threw();

private:
    const char* entry;
    RunningCode before;
};

// The report of the first throw out of module code this run ("<file>: <entry>
// threw ..."), kept across loads and unloads; empty while none threw. A run
// with a frame limit fails on it (app/run_failure.h).
extern std::string first_module_throw;

// The current directory at start, ending in '/': start-up (initDirectories,
// app/startup.h) sets it; unloading puts `resdirectory` back to it.
extern std::string start_directory;

// The module boundary that callModule crosses (log/module_boundary.h): runs
// `run(closure)` inside a ModuleCall for `entry` when `entry` is the loaded
// module's code, and straight through for host routines (the console's key
// handler, the camera's mouse handler, built-in commands). False when the
// module's code threw.
bool callAcrossModuleBoundary(void (*entry)(), void (*run)(void* closure), void* closure);

// `path` goes to the platform's library loader unchanged (not behind
// `resdirectory`). False when the load failed: the library could not be
// loaded, had no establishInterface, was built for another module interface,
// or ORVEN is shutting down. A module that loaded but whose establishInterface
// or start threw is not kept, yet counts as loaded here: its throw is the
// failure (`first_module_throw`), and the log says "<path> failed to start!"
// in place of "<path> loaded".
bool loadModule(const char* path);
void unloadModule();
// Loads the loaded module's file again, by the path its `load` named, exactly
// as `load` of that path would, carrying its console variables' values and
// kept memory across (modules/module_watch.h). Without a module it says so, as
// `unload` does.
void reloadModule();
// Loads `path` as a reload of the module last loaded from it, whether or not
// it is still loaded: what the last copy kept is carried into the new one.
// The live loop uses it to load a module again after a reload failed.
void loadModuleAgain(const std::string& path);

// The loaded module's full file name, and the path its `load` named; both
// empty without a module.
const std::string& loadedModuleFile();
const std::string& loadedModulePath();

// Set by Cleanup before its last unloadModule: a load asked for from then on (by
// the module's stop entry) is not carried out, since nothing would ever stop
// that module.
extern bool module_loading_ended;

void loadCommand(ArgList* args);
void unloadCommand(ArgList* args);
void reloadCommand(ArgList* args);
// Registers `load`, `unload` and `reload`, in that order, and the live loop's
// variable `module_watch`.
void registerModuleCommands();
