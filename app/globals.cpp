// Every process-wide object that needs construction, defined here in the order
// start-up needs them. Objects of one translation unit are constructed in the
// order they are defined and destroyed in reverse, so this file fixes both.
//
// Each process-wide object is declared in its owner's header; plain values are
// defined in their subsystem's .cpp. All of them, by subsystem (what each is,
// where it lives, who sets and reads it: docs/ARCHITECTURE.md, the
// process-wide objects; `scripts/structure globals` keeps that table whole):
//   platform  run_clock
//   log       boot_log, module_boundary, module_being_loaded
//   text      console_editor, console_font, console_font_description,
//             console_screen_width
//   input     keyboard_hook, saved_keyboard_hook, mouse_hook, app_instance and
//             main_window (views), input_devices, on_input_read
//   console   variable_registry, command_registry, current_line,
//             command_history, history_index, resource_directory,
//             console_buffer, console_clears, scroll_offset, console_visible,
//             on_typed_line, on_tool_line, console_separator, version_text,
//             frame_time (a view)
//   graphics  layers, camera, display_settings, rendering
//   audio     media, music
//   modules   module_host, module_registrations, tics_paused_service,
//             start_directory, module_watch, host_extensions
//   app       frame_clock, window_active, presented_frames, max_fps, vsync,
//             tics_counter, process_handles, run_options, run_outcome
//
// The subsystems are layers, each including and calling only those below it
// (docs/ARCHITECTURE.md, the folders). Where a lower layer must reach a higher
// one, the wiring below hands it the routine or a read-only view.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/display_settings.h"
#include "app/mainloop.h"
#include "app/options.h"
#include "app/startup.h"
#include "audio/media.h"
#include "console/commands.h"
#include "console/console_buffer.h"
#include "console/overlay.h"
#include "console/variables.h"
#include "graphics/camera.h"
#include "graphics/layers.h"
#include "input/keyboard_mouse.h"
#include "log/boot_log.h"
#include "modules/host_services.h"
#include "modules/module_host.h"
#include "orven/version.h"
#include "text/line_editor.h"

// 1. The console's registries and buffers, empty.
NameMap<ConsoleVariable> variable_registry;
std::string current_line;
TextLines command_history;
uint32_t history_index = 0;
TextLines console_buffer;
int32_t scroll_offset = 0;
NameMap<CommandRoutine> command_registry;
//    What the loaded module registered in them; the module host's state: the
//    loaded module, and the loads and unloads it asked for that wait until its
//    code has returned.
ModuleRegistrations module_registrations;
ModuleHost module_host;

// 2. The line editor. Its construction takes the first reading of the clock, so
//    the clock's zero is program start.
OVLineEditorBasic console_editor;

// 3. The graphics, input and camera objects (mouse_hook starts as the camera's
//    handler, a constant: see the wiring below).
std::map<std::string, RenderLayer> layers;
Camera camera;
//    The media player's state, with the file a completed playback starts again.
Media media;

// 4. The display settings: defaults the configuration script may change.
DisplaySettings display_settings;

// 5. Directories and version.
std::string start_directory;
std::string resource_directory;
// The SDK's version (orven/version.h) as the host shows it, the minor and patch
// numbers two digits each: 0.0.28 is "v0.0028".
std::string version_text = [] {
    char text[32];
    std::snprintf(text, sizeof text, "v%d.%02d%02d", ORVEN_VERSION_MAJOR, ORVEN_VERSION_MINOR,
                  ORVEN_VERSION_PATCH);
    return std::string(text);
}();
//    The options that came before the command line.
RunOptions run_options;

// 6. The boot log: created before WinMain (by main, once the options are read:
//    --help and --version leave none), closed after it, so it exists even when
//    the disclaimer is refused.
BootLog boot_log("orven.log", create_later);

// 7. The tick counter's holder. Destroyed first, it deletes a counter the main
//    loop left behind.
std::unique_ptr<TicsCounter> tics_counter;

// The wiring: routines of a higher layer that a lower one holds, and read-only
// views a lower layer has of a higher one's values, set here where both are
// visible. Each is initialised as a constant (constinit holds it to that), so
// it holds before any constructor runs.
//    Every call of a module's routine crosses the module host's boundary.
constinit const ModuleBoundary module_boundary = callAcrossModuleBoundary;
//    The mouse slot's first holder is the camera's handler.
constinit InputRoutine mouse_hook = cameraMouseHandler;
//    Host services entry 26 pauses the main loop's tick counter.
constinit decltype(&setTicsPaused) const tics_paused_service = setTicsPaused;
//    The overlay and the camera read the frame clock's frame time; input,
//    graphics and audio the process's handles.
constinit const float& frame_time = frame_clock.frame_time;
constinit void* const& app_instance = process_handles.app_instance;
constinit const WindowHandle& main_window = process_handles.main_window;
