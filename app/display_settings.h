// The display mode, chosen once by "config.orven" before the window and the
// device exist. The window, the device and the render layers read it; nothing
// changes it afterwards, because its two commands exist only while the
// configuration script runs.
#pragma once

#include <cstdint>

#include "orven/orven_module.h"

struct DisplaySettings {
    int32_t width = 640;
    int32_t height = 480;
    bool fullscreen = true;
};

extern DisplaySettings display_settings;

// `screen_dimensions <width> <height>` and `screen_full <true|1|false|0>`.
void screenDimensionsCommand(ArgList* args);
void screenFullCommand(ArgList* args);
