// Who has the keyboard: the console or the module.
//
// `openConsole` gives the keyboard to `consoleKeyHandler` and shows the console;
// `closeConsole` gives it back to the handler that had it before and hides the
// console. The two keyboard slots of the input layer work as a two-place stack.
//   console alone:       keyboard_hook = consoleKeyHandler, saved empty,           visible
//   module's keyboard:   keyboard_hook = module handler,    saved = console,       hidden
//   console over module: keyboard_hook = consoleKeyHandler, saved = module handler, visible
#pragma once

#include "modules/orven_module.h"

extern bool console_visible;

void openConsole();  // host services entry 0
void closeConsole(); // host services entry 1

// F12 closes the console, Up and Down walk the history, Page Up and Page Down
// scroll; every other event goes to the line editor, and Enter executes the line.
void consoleKeyHandler(const DIDEVICEOBJECTDATA* event);
