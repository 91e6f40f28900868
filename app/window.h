// The application window and its window procedure.
//
// `CreateWindow` registers the window class "ORVEN" and creates one borderless
// window at (0, 0) at the display settings' size, before any device exists.
// `windowProc` turns the few messages that matter into program behaviour:
// closing ends the program, activation gates input and frames, losing activation
// ends the program, screen-saver requests are refused, and the media player's
// notification is passed on.
#pragma once

#include <cstdint>

#include "platform/window_system.h"

void CreateWindow();
intptr_t windowProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
