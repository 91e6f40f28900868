// Which module code runs now, for the last line the log writes when a fatal
// signal ends the program.
//
// The module boundary (modules/module_host.h) sets it around every call into a
// module and puts back what it replaced when the call returns, so nested calls
// (a module's command run from the same module's consoleExecute) unwind in
// order. The fatal-signal handler reads it: lock-free atomic stores of pointers,
// no allocation, so reading it is async-signal-safe. The strings must outlive
// the call they describe (the module's file name kept by the module host, entry
// names as literals).
#pragma once

#include <cstdint>

struct RunningCode {
    const char* module = nullptr; // the module's file name; null while host code runs
    const char* entry = nullptr;  // the entry or handler, e.g. "tick", "keyboardHook"
};

// The entry a record names while the system's loader runs the module's own
// initialisers (its static constructors), before any entry of it exists.
extern const char module_being_loaded[];

// Records `now` as running and returns what ran before, for the caller to put
// back with another call when its call into the module returns.
RunningCode swapRunningCode(RunningCode now);
// What runs now; safe to call from a signal handler.
RunningCode runningCode();

// The addresses a released module occupied, [begin, end), kept with its file
// name for the last few modules released: a thread the module left running
// may still run its code, and the fault that follows should say so. The module
// host records each release and forgets what a newly loaded module now
// occupies. The name is copied (cut to fit).
void recordReleasedModule(const char* module, uintptr_t begin, uintptr_t end);
void forgetReleasedModules(uintptr_t begin, uintptr_t end);
// The file name of the released module that occupied `address`, or null; safe
// to call from a signal handler.
const char* releasedModuleAt(uintptr_t address);
