// The live loop: what a module keeps when it is reloaded, and the watch that
// reloads it when a build replaces its file.
//
// `reload` (modules/module_host.h) loads the loaded module's file again as
// `load` would. Across it the module keeps:
//  - the values of its console variables: read just before the old copy is
//    unloaded, and written, after the new copy's start has returned, into each
//    variable it registered under the same name with the same type (a
//    variable that changed type or is gone is not carried);
//  - its kept memory blocks (orven/extensions.h), keyed by the module's file
//    and the block's name; a plain `unload`, the load of another file and the
//    exit free them.
//
// With `module_watch` on (the console variable, or the option --watch), the
// loaded module's file is watched (platform/file_watch.h). `serviceModuleWatch`,
// which the main loop calls at its safe point, reloads the module once a build
// has replaced the file and the file passes the module file check: the writes
// of one build give one reload, and a file still being written is never
// loaded. A file deleted leaves the module running, watched for its return.
#pragma once

#include <cstddef>
#include <string>

#include "orven/extensions.h"

// The console variable module_watch: whether the loaded module's file is
// watched. Off unless --watch, config.orven, autoexec.orven or the console turn
// it on.
extern bool module_watch;

// Registers the bool variable `module_watch`.
void registerModuleWatchVariable();

// What the loaded module is given when it exports establishExtensions.
extern const HostExtensions host_extensions;

// Reads the values of the loaded module's console variables, to carry them
// into the copy about to be loaded; without a module, the values kept before
// stay (a reload that failed left none).
void keepModuleVariables();
// Writes the values kept into the variables the copy now loaded registered;
// nothing when none were kept. They stay kept, for the live loop's way back to
// the previous copy.
void restoreModuleVariables();
// Forgets the values kept, unwritten (a load that is no reload).
void forgetModuleVariables();

// The kept memory block `name` of `size` bytes of the loaded module's file, as
// keptMemory describes it; null for an empty name or size, or without a module.
void* keptMemory(const char* name, std::size_t size);
// Frees every kept block (a plain unload or load, and the exit).
void freeKeptMemory();

// At the main loop's safe point: starts or stops the watch as module_watch and
// the loaded module say, and reloads the module when its file has been
// replaced.
void serviceModuleWatch();
// Stops watching (at shutdown).
void stopModuleWatch();
