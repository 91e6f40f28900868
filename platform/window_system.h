// The window and the thread's message queue.
//
// The logic sees one window and a queue of window messages, as the window
// procedure (app/window.h) knows them. Each look at the queue first turns the
// window system's pending events into messages: close -> WM_CLOSE, focus gained
// or lost -> WM_ACTIVATE, quit and a quit signal (platform/signals.h) -> the quit
// message, the window destroyed by another program or its connection to the
// window system lost -> WM_DESTROY, as any destruction. Keyboard and mouse events
// do not become messages; they go to the input devices' buffers
// (platform/input_devices.h).
#pragma once

#include <cstdint>

#include "orven/device.h" // WindowHandle

using WindowProc = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

struct Message {
    WindowHandle window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_ACTIVATE = 0x0006;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t WM_APP = 0x8000;

inline constexpr uintptr_t WA_INACTIVE = 0;
inline constexpr uintptr_t WA_ACTIVE = 1;
inline constexpr uintptr_t SC_SCREENSAVE = 0xF140;
inline constexpr uintptr_t SC_MONITORPOWER = 0xF170;

namespace platform {

// Registers the procedure that `dispatchMessage` calls for windows of the class.
// False when the class cannot be registered.
bool registerWindowClass(const char* class_name, WindowProc procedure);
void unregisterWindowClass(const char* class_name);

// A visible borderless window of the class at (x, y); null on failure.
WindowHandle createWindow(const char* class_name, const char* title, int x, int y, int width, int height);
// Paints the whole window black at once (before any device draws into it).
void paintWindow(WindowHandle window);

// Whether a message is waiting for the thread; it is left in the queue.
bool peekMessage();
// Removes and returns the next message, waiting for one if none is there.
// The quit message has `message` WM_QUIT.
Message getMessage();
// Calls the window procedure of the message's window; returns its result.
intptr_t dispatchMessage(const Message& message);
// The default processing of a message (WM_CLOSE destroys the window, which
// sends WM_DESTROY).
intptr_t defWindowProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Queues the quit message.
void postQuitMessage(int exit_code);
// Queues a message for a window. Safe to call from any thread.
void postMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

} // namespace platform
