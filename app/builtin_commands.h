// The built-in console commands: the console's own and those of the subsystems
// above it, which each register their commands beside the code they drive.
#pragma once

#include "orven/orven_module.h"

// Registers the built-in commands in the order the command table gives them
// (console, `exit` and `quit`, music, media, screenshot, modules), then the
// String variable `resdirectory` bound to `resource_directory`. Called once by
// start-up, after `resource_directory` is set and before the first script runs.
void registerBuiltinCommands();

// `exit` and `quit`: prints "Exiting ORVEN..." and posts the quit message, which
// ends the main loop.
void exitCommand(ArgList* args);
