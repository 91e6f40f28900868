// The host services table: the 27 host entry points a module receives.
//
// The loader (modules/module_host.h) builds a fresh table on every load, in a
// temporary that lives through the module's establishInterface and start only.
// Entries 21 and 22 copy the device and sprite pointers as they are then; every
// other entry is the fixed address of a host routine.
//
// The entries that take a text or storage from the module are wrappers that
// check it first: a null text is taken as empty where an empty text means
// nothing (consolePrint, consoleExecute, drawText, selectLayer, destroyLayer and
// the two removals), and refused with a console line naming the entry where the
// call would make something under no name or play no file (the registrations,
// createLayer, playFile, loadAudioFile, playSound, playSong). A variable with
// null storage is refused likewise. Real texts reach the host routine unchanged.
//
// Beside the table, host_services.cpp defines the orvenArg and orvenString
// functions of orven/orven_module.h, through which a C module reads a
// command's words and keeps a String variable; the host exports them.
//
// Entries 2 to 9 register commands and variables on the module's behalf, a
// command's handler as the module's routine (modules/module_host.h). Each
// registration that took effect is recorded with the module as its owner, and
// each removal through the table drops its record, so that unloading can take
// away what the module left behind: a handler or storage in a released library
// must never be reached again.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "console/commands.h"
#include "console/variables.h"
#include "orven/orven_module.h"

// What the loaded module has registered and not yet removed.
struct ModuleRegistrations {
    std::vector<std::pair<std::string, CommandRoutine>> commands;   // as the registry holds them
    std::vector<std::pair<std::string, VariableStorage>> variables; // name, storage
};
extern ModuleRegistrations module_registrations;

// Entry 26, the main loop's setTicsPaused (app/mainloop.h). The tick counter
// lies above the module host, so the program's wiring (app/globals.cpp) sets it,
// a constant.
extern void (*const tics_paused_service)(bool paused);

// Fills all 27 entries of `table`, in their order.
void buildHostServices(HostServices& table);

// Removes every command and variable that the module registered and that still
// stands as it registered it, then forgets the records. The unloader calls it
// after the module's stop entry has returned and before the library is released;
// a module that removed its own loses nothing.
void removeModuleRegistrations();
