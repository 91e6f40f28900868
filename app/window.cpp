#include "app/window.h"

void CreateWindow() {}

intptr_t windowProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return platform::defWindowProc(window, message, wparam, lparam);
}
