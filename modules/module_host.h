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
// handlers; log/module_boundary.h) and the loader itself (establishInterface).
// Each routine a module hands the host is wrapped where it comes in
// (`moduleRoutine`), with the load that brought it and its entry's name, and
// every call of one crosses one boundary, `ModuleCall`. It records the module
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

#include <cstdint>
#include <string>
#include <vector>

#include "input/keyboard_mouse.h"
#include "log/module_boundary.h"
#include "log/running_code.h"
#include "orven/orven_module.h"
#include "platform/library.h"

// The host's copy of the loaded module's entry points, as the host calls them:
// each is the module's code with its owner, the load that brought it and the
// entry's name (log/module_boundary.h). All empty without a module.
struct ModuleEntries {
    Routine<void()> start, frame, tick, stop;
    InputRoutine keyboardHook, mouseHook;
};

// A load (with its path), a reload, an unload or the live loop's way back to
// the previous copy, waiting for the module's code to return.
struct ModuleRequest {
    enum Kind { load, unload, reload, roll_back } kind;
    std::string path; // of a load
};

// The module host's state, all of it: what is loaded, how deep the host is in
// its code, and what waits for that code to return. Set only here
// (modules/module_host.cpp), but for `loading_ended`, which Cleanup sets.
struct ModuleHost {
    // The loaded module's library; null without a module.
    LibraryHandle module_handle = nullptr;
    ModuleEntries module_interface;
    // The loaded module's full file name, taken at load: messages name it, and
    // the running code record points into it while the module's code runs.
    std::string file_name;
    // The path the loaded module's `load` named, for `reload`.
    std::string load_path;
    // The number of the latest load, which the routines it brought carry: a
    // routine of an earlier load is never called.
    uint32_t load_number = 0;

    // How deep the host is inside the module's code; a load or unload in
    // progress counts as one level.
    int call_depth = 0;
    // The requests made while module code ran, oldest first, and those that
    // wait for the next frame (made while waiting requests were carried out).
    std::vector<ModuleRequest> requests;
    std::vector<ModuleRequest> next_frame_requests;
    bool running_requests = false;
    // A reload in progress: the unload keeps the module's kept memory, and the
    // load carries its variables' values into the new copy.
    bool reloading = false;
    // Set by Cleanup before its last unloadModule: a load asked for from then
    // on (by the module's stop entry) is not carried out, since nothing would
    // ever stop that module.
    bool loading_ended = false;

    // The live loop's way back: the copy a reload replaced, stopped but still
    // mapped while its successor runs; a null handle when there is none. Kept
    // only while module_watch is on.
    struct PreviousCopy {
        LibraryHandle handle = nullptr;
        std::string file_name, load_path;
    } previous_copy;
    // The fault the live loop took back: its signal and the entry that ran;
    // empty while none was. Written by the fault recovery, in a signal handler.
    const char* faulted_signal = "";
    const char* faulted_entry = "";

    // The entries called many times a second whose throw has been reported
    // since the module was loaded.
    std::vector<const char*> reported_entries;
    // The report of the first throw out of module code this run ("<file>:
    // <entry> threw ..."), kept across loads and unloads; empty while none
    // threw. A run with a frame limit fails on it (app/run_failure.h).
    std::string first_module_throw;
};
extern ModuleHost module_host;

// Carries out the waiting requests, oldest first.
void runDeferredModuleRequests();
// Carries out the requests that wait for the next frame; the main loop calls it
// once a frame, outside module code.
void runNextFrameModuleRequests();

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

// `code` as the loaded module's routine `entry` (a string literal), owned by
// the latest load; empty for null code. The host wraps every routine a module
// hands it so, where it comes in.
template <typename... Params>
Routine<void(Params...)> moduleRoutine(void (*code)(Params...), const char* entry) {
    if (code == nullptr)
        return {};
    return {code, RoutineOwner{module_host.load_number, entry}};
}

// The current directory at start, ending in '/': start-up (initDirectories,
// app/startup.h) sets it; unloading puts `resdirectory` back to it.
extern std::string start_directory;

// The module boundary that callModule crosses for a module's routine
// (log/module_boundary.h): runs `run(closure)` inside a ModuleCall for the
// routine's entry. A routine of an earlier load than the loaded module's is not
// run: its code may be gone. False when the module's code threw.
bool callAcrossModuleBoundary(const RoutineOwner& owner, void (*run)(void* closure), void* closure);

// `path` goes to the platform's library loader unchanged (not behind
// `resdirectory`). False when the load failed: the library could not be
// loaded, had no establishInterface, was built for another module interface,
// or ORVEN is shutting down. A module that loaded but whose establishInterface
// or start threw is not kept, yet counts as loaded here: its throw is the
// failure (`module_host.first_module_throw`), and the log says "<path> failed
// to start!" in place of "<path> loaded".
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

void loadCommand(ArgList* args);
void unloadCommand(ArgList* args);
void reloadCommand(ArgList* args);
// Registers `load`, `unload` and `reload`, in that order, and the live loop's
// variable `module_watch`.
void registerModuleCommands();
