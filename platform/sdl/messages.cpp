// The message queue: messages posted by the program (the quit message, the
// media player's notification) and window-system events turned into messages.
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include <SDL.h>

#include "platform/sdl/sdl_input.h"
#include "platform/window.h"

namespace {

std::mutex queue_mutex; // postMessage may come from the media player's threads
std::deque<Message> queue;
// Not guarded by queue_mutex, so registering, unregistering and dispatching must not overlap
// across threads.
std::map<std::string, WindowProc> window_classes;

void push(const Message& message) {
    std::lock_guard<std::mutex> lock(queue_mutex);
    queue.push_back(message);
}

// Turns the window system's pending events into messages.
void pump() {
    // Without SDL's event subsystem there is nothing to poll, but posted messages are still
    // delivered.
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0)
        return;
    SDL_Event event;
    // Must run without queue_mutex held: push locks it for a quit event, and the mutex is not
    // recursive.
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT)
            push(Message{nullptr, WM_QUIT, 0, 0});
        else
            sdl::inputEvent(event);
    }
}

} // namespace

bool platform::registerWindowClass(const char* class_name, WindowProc procedure) {
    // A name already registered keeps its first procedure, and the call returns false.
    return window_classes.emplace(class_name, procedure).second;
}

void platform::unregisterWindowClass(const char* class_name) {
    window_classes.erase(class_name);
}

WindowHandle platform::createWindow(const char*, const char*, int, int, int, int) {
    return nullptr;
}

void platform::paintWindow(WindowHandle) {}

bool platform::peekMessage() {
    // The message found stays queued for getMessage to take.
    pump();
    std::lock_guard<std::mutex> lock(queue_mutex);
    return !queue.empty();
}

Message platform::getMessage() {
    for (;;) {
        pump();
        {
            std::lock_guard<std::mutex> lock(queue_mutex);
            if (!queue.empty()) {
                Message message = queue.front();
                queue.pop_front();
                return message;
            }
        }
        // The null event leaves what SDL received in its own queue for the next pump. push does
        // not wake this wait, so the 10 ms limit bounds how long a message posted from another
        // thread goes unnoticed.
        if (SDL_WasInit(SDL_INIT_EVENTS) != 0)
            SDL_WaitEventTimeout(nullptr, 10);
        else
            SDL_Delay(1);
    }
}

intptr_t platform::dispatchMessage(const Message& message) {
    // Quit messages carry no window, so they stop here; the empty check keeps begin() valid below.
    if (message.window == nullptr || window_classes.empty())
        return 0;
    return window_classes.begin()->second(message.window, message.message, message.wParam, message.lParam);
}

intptr_t platform::defWindowProc(WindowHandle, uint32_t, uintptr_t, intptr_t) {
    return 0;
}

void platform::postQuitMessage(int exit_code) {
    // The exit code travels in wParam; a quit from the window system carries 0 there.
    push(Message{nullptr, WM_QUIT, static_cast<uintptr_t>(exit_code), 0});
}

void platform::postMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    push(Message{window, message, wparam, lparam});
}
