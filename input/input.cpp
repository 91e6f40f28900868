/*
 * Holds the handler slots for keyboard and mouse events and remembers one earlier keyboard
 * handler, so a second install in a row forgets the one saved before it.
 */
#include "input/input.h"

#include <utility>

#include "graphics/camera.h"

InputEventHandler keyboard_hook = nullptr;
InputEventHandler saved_keyboard_hook = nullptr;
InputEventHandler mouse_hook = cameraMouseHandler;

void installKeyboardHook(InputEventHandler handler) {
    saved_keyboard_hook = keyboard_hook;
    keyboard_hook = handler;
}

void restoreKeyboardHook() {
    if (saved_keyboard_hook != nullptr)
        std::swap(keyboard_hook, saved_keyboard_hook);
}

void createDirectInput() {}
void destroyDirectInput() {}
void inputAquire(bool) {}
void readInput() {}
