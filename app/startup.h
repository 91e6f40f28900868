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
#include "platform/window_system.h"

// The process's handles: `WinMain` sets `app_instance` (what the input system
// binds to), `CreateWindow` (app/window.h) `main_window` (null until then, so
// during the disclaimer). Input, graphics and audio read them through their
// read-only views (input/keyboard_mouse.h).
struct ProcessHandles {
    void* app_instance = nullptr;
    WindowHandle main_window = nullptr;
};
extern ProcessHandles process_handles;

// The other globals that start-up sets are declared by the subsystems that own
// them: version_text by the overlay (console/overlay.h), resource_directory by
// the console's commands (console/commands.h), start_directory by the module
// host (modules/module_host.h).

// Returns the process's exit code: 1 when the disclaimer is refused, else
// runExitCode() (app/run_failure.h): 0, or with a frame limit the run's failure.
int WinMain(void* instance, const char* command_line);

// Reads the current directory into `start_directory` and `resource_directory`.
void initDirectories();
// Runs "config.orven" with the display settings commands registered for it alone.
void runConfiguration();
// Creates the device, font, input, music and media objects, in that order.
void Setup_DirectX();
// Unloads the module, then releases what `Setup_DirectX` created, in reverse.
void Cleanup();
