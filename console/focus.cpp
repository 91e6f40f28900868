#include "console/focus.h"

#include "input/input.h"

bool console_visible = false;

void openConsole() {
    console_visible = true;
    installKeyboardHook(consoleKeyHandler);
}

void closeConsole() {
    restoreKeyboardHook();
    if (keyboard_hook != consoleKeyHandler)
        console_visible = false;
}

void consoleKeyHandler(const DIDEVICEOBJECTDATA*) {}
