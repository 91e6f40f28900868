// Game modules: at most one loaded at a time.
#pragma once

#include "modules/orven_module.h"

// The host's copy of the loaded module's entry points; all null without a module.
extern ModuleInterface module_interface;

void loadModule(const char* path);
void unloadModule();

void loadCommand(ArgList* args);
void unloadCommand(ArgList* args);
