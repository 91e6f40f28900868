/*
 * Fills the console's tables at start-up and lets the user end the program. The quit message is
 * taken by the main loop between frames, so a frame in progress is still finished.
 */
#include "app/builtin_commands.h"

#include "app/deterministic_run.h"
#include "app/mainloop.h"
#include "app/options.h"
#include "app/startup.h"
#include "audio/media.h"
#include "audio/music.h"
#include "console/commands.h"
#include "console/console_buffer.h"
#include "console/variables.h"
#include "graphics/screenshot.h"
#include "modules/module_host.h"
#include "platform/window_system.h"

void exitCommand(ArgList*) {
    consolePrint("Exiting ORVEN...");
    platform::postQuitMessage(0);
}

void registerBuiltinCommands() {
    registerConsoleCommands();
    registerCommand("exit", exitCommand);
    registerCommand("quit", exitCommand);
    registerCommand("record", recordCommand);
    registerCommand("stoprecord", stopRecordCommand);
    registerMusicCommands();
    registerMediaCommands();
    registerScreenshotCommands();
    registerModuleCommands();
    registerString("resdirectory", &resource_directory);
    // The frame cap and vsync: the options give their first values, which
    // config.orven, autoexec.orven and the console may change.
    max_fps = run_options.max_fps;
    vsync = run_options.vsync;
    // The variables are registered by address: the main loop reads both again before every frame,
    // so a change from a script or the console works from the next frame on.
    registerInt("maxfps", &max_fps);
    registerBool("vsync", &vsync);
}
