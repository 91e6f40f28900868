// Start-up and shutdown: the program's spine.
//
// `WinMain` shows the disclaimer, prepares the console, runs "config.orven",
// creates the window and the devices, acts on the command line, runs the main
// loop and finally calls `Cleanup`, which unloads the module and releases the
// devices in the exact reverse order of their creation. `main` (app/main.cpp)
// calls it with the program's arguments joined by single blanks.
#pragma once

#include <string>

#include "console/commands.h"
#include "platform/window.h"

// The process's instance; stands for the handle the window and input bind to.
extern void* app_instance;
// Set by `CreateWindow`; owner of the message boxes (null during the disclaimer).
extern WindowHandle main_window;

extern std::string version_text;    // "v0.0028"
extern std::string start_directory; // the current directory at start, ending in '/'
// resource_directory, which the console and the subsystems above it read, is
// declared with the console's commands.

// Returns the process's exit code: 1 when the disclaimer is refused, else 0.
int WinMain(void* instance, const char* command_line);

// Reads the current directory into `start_directory` and `resource_directory`.
void initDirectories();
// Runs "config.orven" with the display settings commands registered for it alone.
void runConfiguration();
// Creates the device, font, input, music and media objects, in that order.
void Setup_DirectX();
// Unloads the module, then releases what `Setup_DirectX` created, in reverse.
void Cleanup();
