// The two commands that choose the display mode (`display_settings`,
// graphics/direct3d.h) once, in "config.orven", before the window and the
// device exist. Nothing changes the mode afterwards, because the commands exist
// only while the configuration script runs.
#pragma once

#include "graphics/direct3d.h"
#include "orven/orven_module.h"

// `screen_dimensions <width> <height>` and `screen_full <true|1|false|0>`.
void screenDimensionsCommand(ArgList* args);
void screenFullCommand(ArgList* args);
