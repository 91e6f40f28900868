/*
 * Turns the arguments of the two display commands into fields of `display_settings`, from which
 * CreateWindow later takes the window's size.
 */
#include "app/display_settings.h"

#include <cstdlib>

#include "console/console_buffer.h"

void screenDimensionsCommand(ArgList* args) {
    // Any other count changes neither size.
    if (args->size() != 2) {
        consolePrint("screen_dimensions: check parameters");
        return;
    }
    const std::string& width = (*args)[0];
    const std::string& height = (*args)[1];
    display_settings.width = std::atoi(width.c_str());
    display_settings.height = std::atoi(height.c_str());
    consolePrint("Screen width set to " + width + "x" + height);
}

void screenFullCommand(ArgList* args) {
    if (args->empty())
        return;
    const std::string& value = (*args)[0];
    // The match is exact and case-sensitive: "TRUE" reaches the last branch and leaves the setting
    // as it was.
    if (value == "true" || value == "1") {
        display_settings.fullscreen = true;
        consolePrint("Fullscreen enabled");
    } else if (value == "false" || value == "0") {
        display_settings.fullscreen = false;
        consolePrint("Fullscreen disabled");
    } else {
        consolePrint("screen_full: check parameters");
    }
}
